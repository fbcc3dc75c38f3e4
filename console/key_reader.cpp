#include "console/key_reader.h"

#include <algorithm>
#include <array>
#include <utility>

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
  namespace scan = machine::pc::scan;
  // First and last scan code of each run of keys that is handed on.
  constexpr std::array<std::pair<int, int>, 9> recognised = {{
      {scan::ctrl2, scan::ctrl2},
      {scan::tab, 25},  // Shift+Tab, Alt+Q to Alt+P
      {30, 38},         // Alt+A to Alt+L
      {44, 50},         // Alt+Z to Alt+M
      {scan::f1, scan::f1 + 9},
      {scan::home, scan::pageUp},
      {scan::left, scan::left},
      {scan::right, scan::right},
      {scan::end, 140},  // End to Alt+F12: the editing keys, Shift, Ctrl and Alt forms, Alt with a digit
  }};
  return std::any_of(recognised.begin(), recognised.end(),
                     [scanCode](const auto& run) { return scanCode >= run.first && scanCode <= run.second; });
}

std::string KeyReader::readKey() {
  if (!streams_.inputIsConsole()) return readStandardInput();
  keyboard_.pump();
  const auto key = keyboard_.takeKey();
  if (!key) return "";
  if (key->kind == machine::KeyKind::ctrlPrtSc)
    return std::string{'\0', static_cast<char>(machine::pc::scan::ctrlPrtSc)};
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
