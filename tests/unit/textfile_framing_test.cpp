#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "batch/file_job.h"
#include "tests/support/vector_units.h"
#include "tests/unit/textfile_support.h"
#include "textfile/line_framing.h"

namespace textfile {
namespace {

using runtime::FailureKind;
using testing_support::VectorUnitInUse;
using testing_support::vectorUnits;

// What a reader sees: each line, or this mark where a line was too long.
const std::string tooLong = "<Illegal function call>";

std::vector<std::string> readAll(const std::string& bytes) {
  SimChannels s;
  s.files.addFile("C:\\IN.TXT", bytes);
  s.table.openForReading(1, "IN.TXT");
  std::vector<std::string> seen;
  while (!s.table.atEnd(1)) {
    if (failureOf([&] { seen.emplace_back(s.table.readLine(1)); }) == FailureKind::illegalFunctionCall)
      seen.push_back(tooLong);
  }
  EXPECT_EQ(failureOf([&] { s.table.readLine(1); }), FailureKind::inputPastEndOfFile);
  EXPECT_TRUE(s.table.atEnd(1));
  return seen;
}

TEST(TextFileFraming, BytesInLinesOut) {
  const std::string x511(511, 'x'), x512(512, 'x'), x32766(32766, 'x');
  const struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\x1a", {}},
      {"\x1a"
       "A\r\n",
       {}},
      {"\r\n", {""}},
      {"\r", {""}},
      {"A\rB\r", {"A", "B"}},
      {"A\r\nB", {"A", "B"}},  // last line without CR LF
      {"A\r\n\x1a"
       "B\r\n",
       {"A"}},  // nothing after the end mark
      {"AB\x1a"
       "CD\r\n",
       {"AB"}},  // end mark inside a line
      {"A\r\x1a", {"A"}},
      {"A\nB\n", {"A\nB\n"}},                      // LF alone is data
      {"A\n\rB\r\n", {"A\n\rB"}},                  // CR right after LF is data
      {std::string("A\n\0\rB", 5), {"A\n", "B"}},  // a NUL between them: the CR ends the line
      {"X\r\r\n", {"X", ""}},
      {"A\r\n\rB", {"A", "", "B"}},
      {std::string("A\0B\r\n\0", 6), {"AB", ""}},
      {"\x80\xff\x7f\r\n", {"\x80\xff\x7f"}},
      {x511 + "\r\nB", {x511, "B"}},  // CR ends block 1, LF begins block 2
      {x511 + "\rB", {x511, "B"}},    // the byte after CR is put back across the boundary
      {x512 + "\r\nB", {x512, "B"}},
      {x32766 + "\r\n", {x32766}},
      {x32766 + std::string("\0\r\n", 3), {x32766}},
      {x32766 + "yz\r\nB", {tooLong, "yz", "B"}},  // the rest of the long line stays unread
  };
  for (const auto& c : cases) EXPECT_EQ(readAll(c.bytes), c.lines) << testing::PrintToString(c.bytes.substr(0, 20));
}

// The bytes in blocks of a given size, each into the framing's room.
class MemoryBlocks final : public BlockSource {
 public:
  MemoryBlocks(std::string_view bytes, std::size_t blockBytes) : bytes_(bytes), blockBytes_(blockBytes) {}
  std::span<const char> readBlock(std::span<char> room) override {
    const std::size_t count = bytes_.copy(room.data(), std::min(room.size(), blockBytes_));
    bytes_.remove_prefix(count);
    return room.first(count);
  }

 private:
  std::string_view bytes_;
  std::size_t blockBytes_;
};

// The lines framed from `bytes` in blocks of `blockBytes`; with
// `runBytes`, through runs of that many bytes at most where there are runs.
std::vector<std::string> readFramed(std::string_view bytes, std::size_t blockBytes, std::size_t runBytes = 0) {
  MemoryBlocks source(bytes, blockBytes);
  std::vector<char> block(blockBytes);
  LineFraming framing(source, block, true);
  std::vector<std::string> seen;
  for (;;) {
    std::size_t lineCount = 0;
    if (const std::string_view run = runBytes ? framing.readLineRun(runBytes, lineCount) : std::string_view();
        !run.empty()) {
      EXPECT_TRUE(run.ends_with("\r\n"));
      EXPECT_LE(run.size(), runBytes);
      for (std::size_t start = 0; start < run.size();) {
        const std::size_t end = run.find("\r\n", start);
        seen.emplace_back(run.substr(start, end - start));
        start = end + 2;
        --lineCount;
      }
      EXPECT_EQ(lineCount, 0u);
      continue;
    }
    std::string_view line;
    const LineFraming::Outcome outcome = framing.readLine(line);
    if (outcome == LineFraming::Outcome::end) return seen;
    seen.push_back(outcome == LineFraming::Outcome::tooLong ? tooLong : std::string(line));
  }
}

TEST(TextFileFraming, TheLineLimitHoldsWhateverTheBlockSize) {
  const std::string x32766(32766, 'x'), x32767(32767, 'x'), x40000(40000, 'x');
  const struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {x32766 + "\r\nB\r\n", {x32766, "B"}},
      {x32767 + "\r\nB\r\n", {tooLong, "x", "B"}},  // a line that lies whole in a large block too
      {x40000 + "\r\n", {tooLong, std::string(40000 - 32766, 'x')}},
      {x32767 + "\rB", {tooLong, "x", "B"}},
      {"A\r\n" + x32767, {"A", tooLong, "x"}},  // no line end: the long way
  };
  for (const std::size_t blockBytes : {textfile::blockBytes, batch::jobBlockBytes}) {
    for (const auto& c : cases) {
      EXPECT_EQ(readFramed(c.bytes, blockBytes), c.lines)
          << "block " << blockBytes << ", " << c.bytes.size() << " bytes";
    }
  }
}

// Each line rule met at every lane of the scan's steps and at a block's
// edge, read line by line and through runs, in every vector unit: as the
// portable unit reads them line by line. (A block's first line is read
// line by line, as it fills the block: the rules come after it.)
TEST(TextFileFraming, EveryVectorUnitAndRunFramesAsThePortableScan) {
  std::vector<std::string> texts;
  for (std::size_t at = 0; at <= 130; ++at) {
    const std::string before(at, 'x');
    for (const std::string& stop : {std::string("\r\n"), std::string("\r"), std::string("\n"), std::string(1, '\0'),
                                    std::string("\x1a"), std::string("\r\r\n"), std::string("\n\r\n")})
      texts.push_back("A\r\nBC\r\n" + before + stop + "y\r\n" + before + "\r\nz");
  }
  // The longest line and one byte more, their ends at every lane of a step.
  const std::string longest(32766, 'x');
  for (std::size_t at = 0; at < 64; ++at)
    texts.push_back("A\r\n" + std::string(at, 'y') + "\r\n" + longest + "\r\n" + longest + "x\r\nB\r\n");
  for (const std::string& text : texts) {
    const std::vector<std::string> expected = [&] {
      const VectorUnitInUse portable(runtime::VectorUnit::portable);
      return readFramed(text, textfile::blockBytes);
    }();
    for (const runtime::VectorUnit unit : vectorUnits()) {
      const VectorUnitInUse inUse(unit);
      for (const std::size_t blockBytes : {std::size_t{64}, std::size_t{131}, batch::jobBlockBytes})
        for (const std::size_t runBytes :
             {std::size_t{0}, std::size_t{100}, textfile::maxLineBytes + 2, batch::jobBlockBytes})
          ASSERT_EQ(readFramed(text, blockBytes, runBytes), expected)
              << "unit " << static_cast<int>(unit) << " block " << blockBytes << " run " << runBytes << " "
              << testing::PrintToString(text.substr(0, 140));
    }
  }
}

TEST(TextFileFraming, ReadsOneBlockPer512BytesAndStopsAtTheEndMark) {
  SimChannels s;
  s.files.addFile("C:\\A.TXT", std::string(1300, 'a'));
  s.files.addFile("C:\\B.TXT", std::string(600, 'b') + "\x1a" + std::string(2000, 'b'));
  s.table.openForReading(1, "A.TXT");
  s.table.openForReading(2, "B.TXT");
  s.table.readLine(1);
  EXPECT_TRUE(s.table.atEnd(1));
  EXPECT_EQ(s.files.calls(machine::sim::FileCall::read), 4);  // three blocks and the read that meets the end
  s.table.readLine(2);
  EXPECT_TRUE(s.table.atEnd(2));
  EXPECT_EQ(s.files.calls(machine::sim::FileCall::read), 6);
}

TEST(TextFileFraming, DeviceTakesByteByByteWithEndMarkAsData) {
  SimChannels s;
  s.files.addDevice("C:\\TTY", "A\x1a\r\nB");
  s.table.openForReading(1, "TTY");
  EXPECT_EQ(s.table.readLine(1), "A\x1a");
  EXPECT_EQ(s.table.readLine(1), "B");
  EXPECT_TRUE(s.table.atEnd(1));
  EXPECT_EQ(s.files.calls(machine::sim::FileCall::read), 6);
}

}  // namespace
}  // namespace textfile
