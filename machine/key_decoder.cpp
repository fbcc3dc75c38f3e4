#include "machine/key_decoder.h"

#include <array>
#include <optional>

#include "machine/cp437.h"

namespace machine {

namespace {

constexpr std::uint8_t escape = 27;
constexpr std::size_t longestSequence = 16;
// The character of a typed character that code page 437 has no code for.
constexpr std::uint8_t unknownCharacter = '?';

// PC scan codes.
enum Scan : std::uint8_t {
  scanEscape = 1,
  scanBackspace = 14,
  scanTab = 15,
  scanEnter = 28,
  scanF1 = 59,
  scanNumLock = 69,
  scanHome = 71,
  scanUp = 72,
  scanPageUp = 73,
  scanLeft = 75,
  scanRight = 77,
  scanEnd = 79,
  scanDown = 80,
  scanPageDown = 81,
  scanInsert = 82,
  scanDelete = 83,
  scanCtrlPrtSc = 114,
  scanAlt1 = 120,
  scanF11 = 133,
  scanF12 = 134,
};

// The scan code of the key that types each ASCII character on a US keyboard.
constexpr std::array<std::uint8_t, 128> asciiScanCodes = [] {
  std::array<std::uint8_t, 128> codes{};
  const auto put = [&codes](std::string_view characters, std::uint8_t firstScan) {
    for (const char c : characters) codes[static_cast<std::uint8_t>(c)] = firstScan++;
  };
  put("1234567890-=", 2);
  put("!@#$%^&*()_+", 2);
  put("qwertyuiop[]", 16);
  put("QWERTYUIOP{}", 16);
  put("asdfghjkl;'`", 30);
  put("ASDFGHJKL:\"~", 30);
  put("zxcvbnm,./", 44);
  put("ZXCVBNM<>?", 44);
  codes['\\'] = codes['|'] = 43;
  codes[' '] = 57;
  return codes;
}();

KeyEvent special(std::uint8_t scan) { return KeyEvent{KeyKind::ordinary, 0, scan}; }
KeyEvent typed(std::uint8_t character, std::uint8_t scan) { return KeyEvent{KeyKind::ordinary, character, scan}; }

bool isLetter(std::uint8_t byte) { return (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z'; }

// The keys of "ESC [ n ~" (and rxvt's ^ $ @ endings).
std::optional<std::uint8_t> tildeKey(int number) {
  switch (number) {
    case 1: case 7: return scanHome;
    case 2: return scanInsert;
    case 3: return scanDelete;
    case 4: case 8: return scanEnd;
    case 5: return scanPageUp;
    case 6: return scanPageDown;
    case 11: case 12: case 13: case 14: case 15: return static_cast<std::uint8_t>(scanF1 + number - 11);
    case 17: case 18: case 19: case 20: case 21: return static_cast<std::uint8_t>(scanF1 + 5 + number - 17);
    case 23: return scanF11;
    case 24: return scanF12;
    default: return std::nullopt;
  }
}

// The keys named by the final letter of a CSI or SS3 sequence.
std::optional<std::uint8_t> letterKey(char final) {
  switch (final) {
    case 'A': return scanUp;
    case 'B': return scanDown;
    case 'C': return scanRight;
    case 'D': return scanLeft;
    case 'H': return scanHome;
    case 'F': return scanEnd;
    case 'P': case 'Q': case 'R': case 'S': return static_cast<std::uint8_t>(scanF1 + final - 'P');
    default: return std::nullopt;
  }
}

// The numeric keypad in application mode: "ESC O j" to "ESC O y".
std::optional<KeyEvent> keypadKey(char final) {
  constexpr std::string_view characters = "*+,-./0123456789";
  constexpr std::array<std::uint8_t, 16> scans = {55, 78, 51, 74, 83, 53, 82, 79, 80, 81, 75, 76, 77, 71, 72, 73};
  if (final == 'M') return typed(13, scanEnter);
  if (final < 'j' || final > 'y') return std::nullopt;
  const auto index = static_cast<std::size_t>(final - 'j');
  return typed(static_cast<std::uint8_t>(characters[index]), scans[index]);
}

std::size_t utf8Length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::optional<char32_t> decodeUtf8(std::string_view bytes) {
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  char32_t code = lead & (bytes.size() == 2 ? 0x1F : bytes.size() == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < bytes.size(); ++i) code = code << 6 | (static_cast<std::uint8_t>(bytes[i]) & 0x3F);
  constexpr std::array<char32_t, 5> smallest = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[bytes.size()] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return code;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, std::int64_t nowNs, std::vector<KeyEvent>& keys) {
  if (bytes.empty()) return;
  expire(nowNs, keys);
  for (const char c : bytes) take(static_cast<std::uint8_t>(c), keys);
  lastByteNs_ = nowNs;
}

std::int64_t KeyDecoder::pendingDeadlineNs() const {
  return pending_.empty() && !skipping_ ? -1 : lastByteNs_ + sequenceTimeoutNs;
}

void KeyDecoder::expire(std::int64_t nowNs, std::vector<KeyEvent>& keys) {
  if (pendingDeadlineNs() < 0 || nowNs < pendingDeadlineNs()) return;
  std::string unfinished;
  unfinished.swap(pending_);
  skipping_ = false;
  if (unfinished.empty()) return;
  if (static_cast<std::uint8_t>(unfinished.front()) != escape)
    takeBrokenCharacter(unfinished, keys);
  else if (unfinished.size() == 1)
    keys.push_back(typed(escape, scanEscape));
  else if (unfinished.size() == 2)
    takeAlt(static_cast<std::uint8_t>(unfinished[1]), keys);
  // A longer escape sequence is broken: dropped.
}

// A key did reach the terminal: a lone byte is that byte, as without UTF-8;
// a character cut short or malformed has no code.
void KeyDecoder::takeBrokenCharacter(std::string_view bytes, std::vector<KeyEvent>& keys) {
  keys.push_back(typed(bytes.size() == 1 ? static_cast<std::uint8_t>(bytes[0]) : unknownCharacter, 0));
}

void KeyDecoder::take(std::uint8_t byte, std::vector<KeyEvent>& keys) {
  if (skipping_) {
    if (byte >= 0x40 && byte <= 0x7E) skipping_ = false;
    return;
  }
  if (pending_.empty())
    takePlain(byte, keys);
  else if (static_cast<std::uint8_t>(pending_[0]) == escape)
    takeInSequence(byte, keys);
  else
    takeInCharacter(byte, keys);
}

void KeyDecoder::takePlain(std::uint8_t byte, std::vector<KeyEvent>& keys) {
  switch (byte) {
    case escape: pending_.push_back(static_cast<char>(byte)); return;
    case 0: keys.push_back(special(3)); return;  // Ctrl+@, the PC's Ctrl+2
    case 3: keys.push_back(KeyDecoder::ctrlBreakKey); return;
    case 8: case 127: keys.push_back(typed(8, scanBackspace)); return;
    case 9: keys.push_back(typed(9, scanTab)); return;
    case 10: case 13: keys.push_back(typed(byte, scanEnter)); return;
    case 0x10: keys.push_back(KeyEvent{KeyKind::ctrlPrtSc, 0, scanCtrlPrtSc}); return;
    case 0x13: keys.push_back(KeyEvent{KeyKind::ctrlNumLock, 0, scanNumLock}); return;
    case 28: keys.push_back(typed(byte, 43)); return;
    case 29: keys.push_back(typed(byte, 27)); return;
    case 30: keys.push_back(typed(byte, 7)); return;
    case 31: keys.push_back(typed(byte, 12)); return;
    default: break;
  }
  if (byte < 27) {
    keys.push_back(typed(byte, asciiScanCodes['a' + byte - 1]));  // Ctrl+letter
  } else if (byte < 128) {
    keys.push_back(typed(byte, asciiScanCodes[byte]));
  } else if (utf8Input_ && utf8Length(byte) > 0) {
    pending_.push_back(static_cast<char>(byte));
  } else {
    keys.push_back(typed(byte, 0));  // without UTF-8, or a byte that starts no character
  }
}

void KeyDecoder::takeInCharacter(std::uint8_t byte, std::vector<KeyEvent>& keys) {
  if ((byte & 0xC0) != 0x80) {  // the character broke off: the byte starts anew
    takeBrokenCharacter(pending_, keys);
    pending_.clear();
    takePlain(byte, keys);
    return;
  }
  pending_.push_back(static_cast<char>(byte));
  if (pending_.size() < utf8Length(static_cast<std::uint8_t>(pending_[0]))) return;
  const auto code = decodeUtf8(pending_);
  pending_.clear();
  const auto character = code ? cp437::byteFor(*code) : std::nullopt;
  keys.push_back(typed(character.value_or(unknownCharacter), 0));
}

void KeyDecoder::takeInSequence(std::uint8_t byte, std::vector<KeyEvent>& keys) {
  if (pending_.size() == 1) {  // the byte after ESC
    if (byte == '[' || byte == 'O') {
      pending_.push_back(static_cast<char>(byte));
      return;
    }
    pending_.clear();
    if (byte == escape) {
      keys.push_back(typed(escape, scanEscape));
      pending_.push_back(static_cast<char>(byte));
      return;
    }
    takeAlt(byte, keys);
    return;
  }
  if (pending_ == "\x1b[" && byte == '[') {  // the Linux console's function keys
    pending_.push_back(static_cast<char>(byte));
    return;
  }
  if (byte >= 0x40 && byte <= 0x7E) {
    pending_.push_back(static_cast<char>(byte));
    finishSequence(keys);
    return;
  }
  const bool ss3 = pending_[1] == 'O';
  if (pending_ == "\x1b[[" || byte < 0x20 || byte > 0x3F || (ss3 && (byte < '0' || byte > ';'))) {
    // Not part of a sequence: the sequence is dropped and the byte starts anew.
    pending_.clear();
    take(byte, keys);
    return;
  }
  pending_.push_back(static_cast<char>(byte));
  if (pending_.size() > longestSequence) {
    pending_.clear();
    skipping_ = true;
  }
}

void KeyDecoder::takeAlt(std::uint8_t byte, std::vector<KeyEvent>& keys) {
  if (isLetter(byte)) {
    keys.push_back(special(asciiScanCodes[byte]));
    return;
  }
  if (byte >= '1' && byte <= '9') {
    keys.push_back(special(static_cast<std::uint8_t>(scanAlt1 + byte - '1')));
    return;
  }
  if (byte == '0' || byte == '-' || byte == '=') {
    keys.push_back(special(static_cast<std::uint8_t>(byte == '0' ? 129 : byte == '-' ? 130 : 131)));
    return;
  }
  keys.push_back(typed(escape, scanEscape));  // no Alt form: Escape, then the key itself
  take(byte, keys);
}

void KeyDecoder::finishSequence(std::vector<KeyEvent>& keys) {
  const std::string sequence = std::move(pending_);
  pending_.clear();
  const std::string_view parameters(sequence.data() + 2, sequence.size() - 3);
  if (sequence[1] == '[' && parameters.find_first_not_of("0123456789;[") != std::string_view::npos)
    return;  // replies and private forms, not keys
  // A key the PC has no scan code for still went down: it ends a wait like any other.
  keys.push_back(sequenceKey(sequence).value_or(KeyEvent{KeyKind::ordinary, 0, 0}));
}

std::optional<KeyEvent> KeyDecoder::sequenceKey(std::string_view sequence) {
  const char final = sequence.back();
  if (sequence[1] == 'O') {
    if (const auto scan = letterKey(final)) return special(*scan);
    return keypadKey(final);
  }
  if (sequence[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A to E
    if (final >= 'A' && final <= 'E') return special(static_cast<std::uint8_t>(scanF1 + final - 'A'));
    return std::nullopt;
  }
  const std::string_view parameters = sequence.substr(2, sequence.size() - 3);
  int first = 0;
  for (std::size_t i = 0; i < parameters.size() && parameters[i] != ';' && first < 1000; ++i)
    first = first * 10 + (parameters[i] - '0');
  std::optional<std::uint8_t> scan;
  if (final == '~' || final == '^' || final == '$' || final == '@')
    scan = tildeKey(first);
  else if (final == 'Z')
    scan = scanTab;  // Shift+Tab
  else
    scan = letterKey(final);
  if (scan) return special(*scan);
  return std::nullopt;
}

}  // namespace machine
