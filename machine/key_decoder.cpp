#include "machine/key_decoder.h"

#include <array>
#include <optional>

#include "machine/cp437.h"
#include "machine/pc.h"

namespace machine {

namespace {

constexpr std::uint8_t escape = 27;
constexpr std::size_t longestSequence = 16;
// The character of a typed character that code page 437 has no code for.
constexpr std::uint8_t unknownCharacter = '?';

constexpr KeyEvent special(std::uint8_t scan) { return KeyEvent{KeyKind::ordinary, 0, scan}; }
constexpr KeyEvent typed(std::uint8_t character, std::uint8_t scan) {
  return KeyEvent{KeyKind::ordinary, character, scan};
}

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

// The byte a terminal sends for Ctrl with `key`.
constexpr std::uint8_t ctrl(char key) { return static_cast<std::uint8_t>(key & 0x1F); }
constexpr std::uint8_t del = 127;

// The control bytes that are keys of their own rather than Ctrl with a letter.
struct ControlRow {
  std::uint8_t byte;
  KeyEvent key;
};
constexpr std::array controlRows = std::to_array<ControlRow>({
    {ctrl('@'), special(pc::scan::ctrl2)},  // NUL: the PC's Ctrl+2
    {ctrl('C'), KeyDecoder::ctrlBreakKey},
    {pc::backspace, typed(pc::backspace, pc::scan::backspace)},
    {del, typed(pc::backspace, pc::scan::backspace)},
    {pc::tab, typed(pc::tab, pc::scan::tab)},
    {pc::lineFeed, typed(pc::lineFeed, pc::scan::enter)},
    {pc::carriageReturn, typed(pc::carriageReturn, pc::scan::enter)},
    {ctrl('P'), KeyEvent{KeyKind::ctrlPrtSc, 0, pc::scan::ctrlPrtSc}},
    {ctrl('S'), KeyEvent{KeyKind::ctrlNumLock, 0, pc::scan::numLock}},
    {ctrl('\\'), typed(ctrl('\\'), asciiScanCodes['\\'])},
    {ctrl(']'), typed(ctrl(']'), asciiScanCodes[']'])},
    {ctrl('^'), typed(ctrl('^'), asciiScanCodes['6'])},  // Ctrl+6 on a PC
    {ctrl('_'), typed(ctrl('_'), asciiScanCodes['-'])},  // Ctrl+- on a PC
});

// How an escape sequence begins after its ESC.
enum Introducer : std::uint8_t {
  csi = 1,           // "["
  ss3 = 2,           // "O"
  linuxConsole = 4,  // "[[", the Linux console's F1-F5
  csiOrSs3 = csi | ss3,
};
constexpr int anyNumber = -1;

// The escape sequences that name PC keys, one row each: how they begin, the
// number before their final byte (anyNumber: whatever it is, or none, as in
// the modified form "ESC [ 1 ; 5 A"), the final byte, and the key. A "~" row
// also stands for rxvt's "^", "$" and "@" endings.
struct SequenceRow {
  Introducer introducers;
  int number;
  char final;
  KeyEvent key;
};
constexpr std::array sequenceRows = std::to_array<SequenceRow>({
    {csiOrSs3, anyNumber, 'A', special(pc::scan::up)},
    {csiOrSs3, anyNumber, 'B', special(pc::scan::down)},
    {csiOrSs3, anyNumber, 'C', special(pc::scan::right)},
    {csiOrSs3, anyNumber, 'D', special(pc::scan::left)},
    {csiOrSs3, anyNumber, 'H', special(pc::scan::home)},
    {csiOrSs3, anyNumber, 'F', special(pc::scan::end)},
    {csiOrSs3, anyNumber, 'P', special(pc::scan::f1)},
    {csiOrSs3, anyNumber, 'Q', special(pc::scan::f1 + 1)},
    {csiOrSs3, anyNumber, 'R', special(pc::scan::f1 + 2)},
    {csiOrSs3, anyNumber, 'S', special(pc::scan::f1 + 3)},
    {csi, anyNumber, 'Z', special(pc::scan::tab)},  // Shift+Tab
    {csi, 1, '~', special(pc::scan::home)},
    {csi, 2, '~', special(pc::scan::insert)},
    {csi, 3, '~', special(pc::scan::del)},
    {csi, 4, '~', special(pc::scan::end)},
    {csi, 5, '~', special(pc::scan::pageUp)},
    {csi, 6, '~', special(pc::scan::pageDown)},
    {csi, 7, '~', special(pc::scan::home)},
    {csi, 8, '~', special(pc::scan::end)},
    {csi, 11, '~', special(pc::scan::f1)},
    {csi, 12, '~', special(pc::scan::f1 + 1)},
    {csi, 13, '~', special(pc::scan::f1 + 2)},
    {csi, 14, '~', special(pc::scan::f1 + 3)},
    {csi, 15, '~', special(pc::scan::f1 + 4)},
    {csi, 17, '~', special(pc::scan::f1 + 5)},
    {csi, 18, '~', special(pc::scan::f1 + 6)},
    {csi, 19, '~', special(pc::scan::f1 + 7)},
    {csi, 20, '~', special(pc::scan::f1 + 8)},
    {csi, 21, '~', special(pc::scan::f1 + 9)},
    {csi, 23, '~', special(pc::scan::f11)},
    {csi, 24, '~', special(pc::scan::f12)},
    {linuxConsole, anyNumber, 'A', special(pc::scan::f1)},
    {linuxConsole, anyNumber, 'B', special(pc::scan::f1 + 1)},
    {linuxConsole, anyNumber, 'C', special(pc::scan::f1 + 2)},
    {linuxConsole, anyNumber, 'D', special(pc::scan::f1 + 3)},
    {linuxConsole, anyNumber, 'E', special(pc::scan::f1 + 4)},
    // The numeric keypad in application mode.
    {ss3, anyNumber, 'M', typed(pc::carriageReturn, pc::scan::enter)},
    {ss3, anyNumber, 'j', typed('*', pc::scan::keypadStar)},
    {ss3, anyNumber, 'k', typed('+', pc::scan::keypadPlus)},
    {ss3, anyNumber, 'l', typed(',', asciiScanCodes[','])},
    {ss3, anyNumber, 'm', typed('-', pc::scan::keypadMinus)},
    {ss3, anyNumber, 'n', typed('.', pc::scan::del)},
    {ss3, anyNumber, 'o', typed('/', asciiScanCodes['/'])},
    {ss3, anyNumber, 'p', typed('0', pc::scan::insert)},
    {ss3, anyNumber, 'q', typed('1', pc::scan::end)},
    {ss3, anyNumber, 'r', typed('2', pc::scan::down)},
    {ss3, anyNumber, 's', typed('3', pc::scan::pageDown)},
    {ss3, anyNumber, 't', typed('4', pc::scan::left)},
    {ss3, anyNumber, 'u', typed('5', pc::scan::keypad5)},
    {ss3, anyNumber, 'v', typed('6', pc::scan::right)},
    {ss3, anyNumber, 'w', typed('7', pc::scan::home)},
    {ss3, anyNumber, 'x', typed('8', pc::scan::up)},
    {ss3, anyNumber, 'y', typed('9', pc::scan::pageUp)},
});

bool isLetter(std::uint8_t byte) { return (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z'; }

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
    keys.push_back(typed(escape, pc::scan::escape));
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
  if (byte == escape) {
    pending_.push_back(static_cast<char>(byte));
    return;
  }
  for (const ControlRow& row : controlRows) {
    if (row.byte == byte) {
      keys.push_back(row.key);
      return;
    }
  }
  if (byte <= ctrl('Z')) {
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
      keys.push_back(typed(escape, pc::scan::escape));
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
    keys.push_back(special(static_cast<std::uint8_t>(pc::scan::alt1 + byte - '1')));
    return;
  }
  if (byte == '0' || byte == '-' || byte == '=') {
    keys.push_back(special(byte == '0' ? pc::scan::alt0 : byte == '-' ? pc::scan::altMinus : pc::scan::altEquals));
    return;
  }
  keys.push_back(typed(escape, pc::scan::escape));  // no Alt form: Escape, then the key itself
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
  const Introducer introducer = sequence[1] == 'O' ? ss3 : sequence[2] == '[' ? linuxConsole : csi;
  const std::size_t start = introducer == linuxConsole ? 3 : 2;
  const std::string_view parameters = sequence.substr(start, sequence.size() - 1 - start);
  int number = 0;
  for (std::size_t i = 0; i < parameters.size() && parameters[i] != ';' && number < 1000; ++i)
    number = number * 10 + (parameters[i] - '0');
  const char final = std::string_view("^$@").find(sequence.back()) != std::string_view::npos ? '~' : sequence.back();
  for (const SequenceRow& row : sequenceRows)
    if ((row.introducers & introducer) != 0 && row.final == final && (row.number == anyNumber || row.number == number))
      return row.key;
  return std::nullopt;
}

}  // namespace machine
