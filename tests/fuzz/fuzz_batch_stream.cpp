// Random bytes as the batch program's stream: its lines, shifted and ended
// by CR LF, must be exactly the reference reader's lines through the cipher,
// read in blocks of any size; a refusal must come at the reference's first
// refused line and column (or its line too long, or its empty input), with
// only whole lines before it given out. The first byte picks the direction
// and the key sum, the second the block size: small ones, or the batch's own
// (a long line then lies whole in one block). Each vector unit of the
// processor reads and shifts it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/file_job.h"
#include "batch/line_transform.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/reference_reader.h"
#include "tests/support/vector_units.h"
#include "transform/line_cipher.h"

using fuzz::require;

namespace {

// Every other block is given from the input's own bytes, the rest copied into the framing's room.
class MemorySource final : public textfile::BlockSource {
 public:
  MemorySource(std::string_view bytes, std::size_t blockBytes) : bytes_(bytes), blockBytes_(blockBytes) {}
  std::span<const char> readBlock(std::span<char> room) override {
    const std::size_t count = std::min({room.size(), blockBytes_, bytes_.size()});
    std::span<const char> block(bytes_.data(), count);
    if (++blocks_ % 2 == 0) block = room.first(bytes_.copy(room.data(), count));
    bytes_.remove_prefix(count);
    return block;
  }

 private:
  std::string_view bytes_;
  std::size_t blockBytes_;
  std::size_t blocks_ = 0;
};

// Gives the framing another room at every store, as a sink writing behind
// does, its bytes spoilt first so that nothing left in it is relied on.
class StringSink final : public textfile::ByteSink {
 public:
  bool store(std::string_view bytes, std::vector<char>& room) override {
    stored += bytes;
    std::fill(spare_.begin(), spare_.end(), 'x');
    std::swap(room, spare_);
    return true;
  }
  std::string stored;

 private:
  std::vector<char> spare_;
};

// The first position of `line` the cipher refuses, 0 for none, one byte at a time.
std::size_t firstRefused(std::string_view line, transform::Direction direction, int keySum) {
  for (std::size_t index = 0; index < line.size(); ++index) {
    const auto code = static_cast<unsigned char>(line[index]);
    const int shift = transform::positionShift(static_cast<int>(index + 1), static_cast<float>(keySum));
    if (code > 32 && (direction == transform::Direction::encrypt ? code + shift > 255 : code < shift)) return index + 1;
  }
  return 0;
}

// `line` shifted one byte at a time; every byte fits.
std::string shifted(std::string_view line, transform::Direction direction, int keySum) {
  std::string out(line);
  for (std::size_t index = 0; index < out.size(); ++index) {
    const auto code = static_cast<unsigned char>(out[index]);
    const int shift = transform::positionShift(static_cast<int>(index + 1), static_cast<float>(keySum));
    if (code > 32)
      out[index] = static_cast<char>(direction == transform::Direction::encrypt ? code + shift : code - shift);
  }
  return out;
}

// One pass of the transform over `bytes`, against the reference.
void checkStream(const std::string& bytes, std::size_t blockBytes, transform::Direction direction, int keySum) {
  MemorySource source(bytes, blockBytes);
  std::vector<char> block(batch::jobBlockBytes), room;
  StringSink sink;
  const batch::TransformResult result = batch::transformLines(source, block, direction, keySum, sink, room);

  using Kind = batch::TransformResult::Kind;
  fuzz::ReferenceReader reference(bytes);
  std::string expected;
  std::size_t lineNumber = 0;
  bool tooLong = false;
  while (const std::optional<std::string> line = reference.readLine(tooLong)) {
    ++lineNumber;
    if (tooLong) {
      require(result.kind == Kind::tooLong && result.lineNumber == lineNumber,
              "a line too long where the reference's is");
      break;
    }
    if (const std::size_t column = firstRefused(*line, direction, keySum)) {
      require(result.kind == Kind::refused && result.lineNumber == lineNumber && result.column == column,
              "a refusal at the reference's first refused line and column");
      break;
    }
    expected += shifted(*line, direction, keySum) + "\r\n";
  }
  if (lineNumber == 0) require(result.kind == Kind::empty, "an input with no line is refused as empty");
  if (result.kind == Kind::done)
    require(sink.stored == expected, "the stream is the reference's lines through the cipher");
  else
    require(sink.stored.size() <= expected.size() && expected.compare(0, sink.stored.size(), sink.stored) == 0,
            "before a refusal, only the reference's lines are given out");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto direction = data[0] & 1 ? transform::Direction::encrypt : transform::Direction::decrypt;
  const int keySum = (data[0] >> 1) % 37;
  const std::size_t blockBytes = data[1] < 128 ? 1 + data[1] * 17u : batch::jobBlockBytes;
  const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  for (const runtime::VectorUnit unit : testing_support::vectorUnits()) {
    const testing_support::VectorUnitInUse inUse(unit);
    checkStream(bytes, blockBytes, direction, keySum);
  }
  return 0;
}
