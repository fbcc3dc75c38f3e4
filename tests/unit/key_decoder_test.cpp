#include "machine/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using machine::KeyDecoder;
using machine::KeyEvent;
using machine::KeyKind;

KeyEvent key(std::uint8_t character, std::uint8_t scan) { return KeyEvent{KeyKind::ordinary, character, scan}; }
KeyEvent special(std::uint8_t scan) { return key(0, scan); }

constexpr std::int64_t later = KeyDecoder::sequenceTimeoutNs;

// Decodes `bytes` arriving at once, then lets the sequence timeout pass.
std::vector<KeyEvent> decode(std::string_view bytes, bool utf8 = true) {
  KeyDecoder decoder(utf8);
  std::vector<KeyEvent> keys;
  decoder.feed(bytes, 0, keys);
  decoder.expire(later, keys);
  return keys;
}

struct Row {
  const char* name;
  std::string bytes;
  std::vector<KeyEvent> keys;
};

TEST(KeyDecoder, DecodesTerminalBytesIntoPcKeys) {
  const std::vector<Row> rows = {
      {"letters and shifted symbols", "aZ!", {key('a', 30), key('Z', 44), key('!', 2)}},
      {"space, digits, punctuation", " 0/\\", {key(' ', 57), key('0', 11), key('/', 53), key('\\', 43)}},
      {"enter, tab, both backspaces", "\r\t\x7f\x08", {key(13, 28), key(9, 15), key(8, 14), key(8, 14)}},
      {"ctrl+letter", "\x01\x1a", {key(1, 30), key(26, 44)}},
      {"ctrl+s is ctrl+numlock", "\x13", {KeyEvent{KeyKind::ctrlNumLock, 0, 69}}},
      {"ctrl+p is ctrl+prtsc", "\x10", {KeyEvent{KeyKind::ctrlPrtSc, 0, 114}}},
      {"ctrl+c byte is ctrl+break", "\x03", {KeyDecoder::ctrlBreakKey}},
      {"lone escape after the timeout", "\x1b", {key(27, 1)}},
      {"two escapes", "\x1b\x1b", {key(27, 1), key(27, 1)}},
      {"csi arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {special(72), special(80), special(77), special(75)}},
      {"ss3 arrows", "\x1bOA\x1bOD", {special(72), special(75)}},
      {"modified arrow is the arrow", "\x1b[1;5C", {special(77)}},
      {"home and end, all forms",
       "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       {special(71), special(79), special(71), special(79), special(71), special(79), special(71), special(79)}},
      {"editing keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {special(82), special(83), special(73), special(81)}},
      {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {special(59), special(60), special(61), special(62)}},
      {"vt F1 and F5-F12",
       "\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
       {special(59), special(63), special(64), special(68), special(133), special(134)}},
      {"linux console F1-F5", "\x1b[[A\x1b[[E", {special(59), special(63)}},
      {"modified F1", "\x1b[1;2P", {special(59)}},
      {"shift+tab", "\x1b[Z", {special(15)}},
      {"keypad enter and digit", "\x1bOM\x1bOw", {key(13, 28), key('7', 71)}},
      {"alt+letter and alt+digit",
       "\x1bx\x1b"
       "1",
       {special(45), special(120)}},
      {"escape then a key without alt form", "\x1b.", {key(27, 1), key('.', 52)}},
      {"a key the pc lacks has no codes",
       "\x1b[99~\x1b[25~\x1bOX\x1b[[F"
       "a",
       {key(0, 0), key(0, 0), key(0, 0), key(0, 0), key('a', 30)}},
      {"private reply is dropped", "\x1b[?1;2cb", {key('b', 48)}},
      {"broken sequence gives way to the byte", "\x1b[1\x01", {key(1, 30)}},
      {"over-long sequence skipped to its end", "\x1b[" + std::string(40, '1') + "~q", {key('q', 16)}},
      {"utf-8 text maps to code page 437", "\xc3\xa9\xe2\x94\x80", {key(130, 0), key(196, 0)}},
      {"utf-8 without a glyph is an unknown character",
       "\xe2\x82\xac\xe2\x86\x92\xe6\x97\xa5\xf0\x9f\x98\x80"
       "a",
       {key('?', 0), key('?', 0), key('?', 0), key('?', 0), key('a', 30)}},
      {"a lone lead byte is itself", "\xe9", {key(0xE9, 0)}},
      {"broken utf-8 is a key, then the byte",
       "\xc3"
       "a\x80\xff",
       {key(0xC3, 0), key('a', 30), key(0x80, 0), key(0xFF, 0)}},
      {"utf-8 cut short at the timeout", "\xe2\x82", {key('?', 0)}},
      {"overlong utf-8 is an unknown character",
       "\xe0\x80\xa0"
       "c",
       {key('?', 0), key('c', 46)}},
      {"unfinished sequence is dropped at the timeout", "\x1b[1;", {}},
  };
  for (const Row& row : rows) EXPECT_EQ(decode(row.bytes), row.keys) << row.name;
}

TEST(KeyDecoder, EightBitBytesAreCharactersWithoutUtf8) {
  EXPECT_EQ(decode("\x82\xff", false), (std::vector<KeyEvent>{key(0x82, 0), key(0xFF, 0)}));
}

TEST(KeyDecoder, ALoneByteThatMayStartMoreIsAKeyExactlyAtTheTimeout) {
  const std::vector<std::pair<std::string, KeyEvent>> rows = {{"\x1b", key(27, 1)}, {"\xe9", key(0xE9, 0)}};
  for (const auto& [byte, expected] : rows) {
    KeyDecoder decoder(true);
    std::vector<KeyEvent> keys;
    decoder.feed(byte, 1000, keys);
    EXPECT_EQ(decoder.pendingDeadlineNs(), 1000 + later);
    decoder.expire(1000 + later - 1, keys);
    EXPECT_TRUE(keys.empty());
    decoder.expire(1000 + later, keys);
    EXPECT_EQ(keys, std::vector<KeyEvent>{expected});
  }
}

TEST(KeyDecoder, ASequenceThatGoesOnStartsTheWaitAgain) {
  KeyDecoder decoder(true);
  std::vector<KeyEvent> keys;
  decoder.feed("\x1b", 1000, keys);
  decoder.feed("[", 1000 + later - 1, keys);
  decoder.expire(1000 + later, keys);
  EXPECT_TRUE(keys.empty());
  decoder.feed("A", 1000 + 2 * later - 2, keys);
  EXPECT_EQ(keys, std::vector<KeyEvent>{special(72)});
  EXPECT_EQ(decoder.pendingDeadlineNs(), -1);
}

TEST(KeyDecoder, BytesAfterTheTimeoutAreKeysOfTheirOwn) {
  KeyDecoder decoder(true);
  std::vector<KeyEvent> keys;
  decoder.feed("\x1b", 0, keys);
  decoder.feed("[A", later, keys);  // Escape, then '[' and 'A' typed by hand
  EXPECT_EQ(keys, (std::vector<KeyEvent>{key(27, 1), key('[', 26), key('A', 30)}));
}

}  // namespace
