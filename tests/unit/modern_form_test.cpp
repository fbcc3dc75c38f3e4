// The modern form of a text through the C library's code page conversion:
// UTF-8 with LF line ends out of a decryption, a UTF-8 note into an
// encryption, and a note refused where code page 437 lacks a character.

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "batch/host/iconv_code_page.h"
#include "batch/line_transform.h"

namespace batch {

using transform::Direction;
namespace {

// The text handed over `blockBytes` at a time, so that lines and
// characters cross blocks.
class PiecesSource final : public textfile::BlockSource {
 public:
  PiecesSource(std::string bytes, std::size_t blockBytes) : bytes_(std::move(bytes)), blockBytes_(blockBytes) {}
  std::span<const char> readBlock(std::span<char>) override {
    const std::size_t count = std::min(blockBytes_, bytes_.size() - at_);
    const std::span<const char> block(bytes_.data() + at_, count);
    at_ += count;
    return block;
  }

 private:
  std::string bytes_;
  std::size_t blockBytes_;
  std::size_t at_ = 0;
};

class StringSink final : public textfile::ByteSink {
 public:
  bool store(std::string_view bytes, std::vector<char>&) override {
    out.append(bytes);
    return true;
  }
  std::string out;
};

struct Transformed {
  TransformResult result;
  std::string bytes;
  std::string reason;
};

Transformed run(const std::string& text, Direction direction, bool utf8, std::size_t blockBytes = 4096,
                int keySum = 8) {
  batch::host::IconvCodePage codePage;
  PiecesSource source(text, blockBytes);
  StringSink sink;
  std::vector<char> room;
  Transformed done;
  done.result = transformLines(source, {}, direction, keySum, sink, room, utf8 ? &codePage : nullptr);
  done.bytes = sink.out;
  done.reason = describe(done.result, direction);
  return done;
}

TEST(ModernForm, EveryCodeOfThePageGoesToUtf8AndBack) {
  // Every byte a line may hold, one a line under key sum 0 so that each
  // fits: the box drawing, the accented letters, the control codes that
  // are pictures on the screen.
  std::string text;
  for (int code = 1; code < 256; ++code)
    if (code != '\n' && code != '\r' && code != 26) text += std::string(1, static_cast<char>(code)) + "\r\n";
  const std::string encrypted = run(text, Direction::encrypt, false, 4096, 0).bytes;
  const Transformed modern = run(encrypted, Direction::decrypt, true, 4096, 0);
  ASSERT_EQ(modern.reason, "");
  EXPECT_EQ(modern.bytes.find('\r'), std::string::npos);
  EXPECT_NE(modern.bytes.find("\xe2\x95\x94"), std::string::npos);  // 201, the frame's corner
  EXPECT_NE(modern.bytes.find("\xc3\xa9"), std::string::npos);      // 130, e acute
  // The note back through -e --utf8, read a byte at a time: the same file.
  EXPECT_EQ(run(modern.bytes, Direction::encrypt, true, 1, 0).bytes, encrypted);
}

TEST(ModernForm, LineEndsOfANote) {
  const std::string plainLines = run("one\r\ntwo\r\nthree", Direction::encrypt, false).bytes;
  for (const std::string note : {"one\ntwo\nthree", "one\r\ntwo\r\nthree", "one\ntwo\r\nthree"})
    EXPECT_EQ(run(note, Direction::encrypt, true, 3).bytes, plainLines) << note;
}

TEST(ModernForm, ANoteCodePage437CannotHoldIsRefusedWhereItFails) {
  const struct {
    std::string note;
    std::string reason;
  } cases[] = {
      {"caf\xc3\xa9 ok\nthe price: 5 \xe2\x82\xac\n",
       "line 2, column 14: '\xe2\x82\xac' (U+20AC) is not in code page 437"},
      {"\xe2\x94\x80\xe2\x94\x80\xf0\x9f\x98\x80",
       "line 1, column 3: '\xf0\x9f\x98\x80' (U+1F600) is not in code page 437"},
      {"ab\r\n\xc2\x85", "line 2, column 1: U+0085 is not in code page 437"},  // a control: named by its code
      {"a\xe2\x80\xaeZ", "line 1, column 2: U+202E is not in code page 437"},  // a direction mark too
      {"Caf\xe9\n", "line 1, column 4: byte 0xE9 is not UTF-8"},               // Latin-1, not UTF-8
      {"ok\n\x80", "line 2, column 1: byte 0x80 is not UTF-8"},
      {"ok\n\xe2\x94", "line 2, column 1: byte 0xE2 is not UTF-8"},  // cut short at the end
      {"\xc0\xaf", "line 1, column 1: byte 0xC0 is not UTF-8"},      // overlong
  };
  for (const auto& c : cases) {
    for (const std::size_t blockBytes : {std::size_t{1}, std::size_t{4096}}) {
      const Transformed refused = run(c.note, Direction::encrypt, true, blockBytes);
      EXPECT_EQ(refused.result.kind, TransformResult::Kind::notCodePage) << c.reason;
      EXPECT_EQ(refused.reason, c.reason) << blockBytes;
    }
  }
}

TEST(ModernForm, ANoteLineWithNoEndIsReadInPartsAndRefusedAsTooLong) {
  const std::string note = std::string(3 << 20, 'x') + "\n";
  const Transformed refused = run(note, Direction::encrypt, true, 64 * 1024);
  EXPECT_EQ(refused.result.kind, TransformResult::Kind::tooLong);
  EXPECT_EQ(refused.result.lineNumber, 1u);
}

}  // namespace
}  // namespace batch
