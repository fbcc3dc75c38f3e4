#include "console/key_reader.h"

#include "machine/pc.h"

namespace console {

namespace {
// The keyboard is an enhanced one: its gray keys report these characters
// beside their scan code, and count as keys without a character.
constexpr std::uint8_t enhancedGrayKey = 0xE0;
constexpr std::uint8_t enhancedAltKey = 0xF0;
constexpr std::uint8_t discardedCharacter = 253;
}  // namespace

bool isRecognisedScanCode(std::uint8_t scanCode) {
  const auto within = [scanCode](int low, int high) { return scanCode >= low && scanCode <= high; };
  return scanCode == 3 || within(15, 25) || within(30, 38) || within(44, 50) || within(59, 68) ||
         scanCode == 71 || scanCode == 72 || scanCode == 73 || scanCode == 75 || scanCode == 77 ||
         within(79, 140);
}

std::string KeyReader::readKey() {
  if (!streams_.inputIsConsole()) return readStandardInput();
  keyboard_.pump();
  const auto key = keyboard_.takeKey();
  if (!key) return "";
  if (key->kind == machine::KeyKind::ctrlPrtSc) return std::string{'\0', static_cast<char>(machine::pc::scan::ctrlPrtSc)};
  const std::uint8_t character = key->character;
  if (character == discardedCharacter) return "";
  if (character != 0 && character != enhancedGrayKey && character != enhancedAltKey)
    return std::string(1, static_cast<char>(character));
  if (!isRecognisedScanCode(key->scanCode)) return "";
  return std::string{'\0', static_cast<char>(key->scanCode)};
}

std::string KeyReader::readStandardInput() {
  for (;;) {
    std::uint8_t byte = 0;
    switch (streams_.readByte(byte)) {
      case machine::StandardStreams::ReadResult::byte: return std::string(1, static_cast<char>(byte));
      case machine::StandardStreams::ReadResult::endOfInput: end_.endProgram(EndStep::endAtOnce);
      case machine::StandardStreams::ReadResult::interrupted: keyboard_.pump(); break;
    }
  }
}

}  // namespace console
