#include "batch/line_transform.h"

#include <cstring>

#include "transform/line_cipher.h"

namespace batch {

TransformResult transformLines(textfile::BlockSource& source, std::span<char> block, Direction direction,
                               int keySum, ByteSink& sink, std::span<char> room) {
  using Kind = TransformResult::Kind;
  textfile::LineFraming lines(source, block, true);
  const auto shift = direction == Direction::encrypt ? transform::encryptLineChecked : transform::decryptLineChecked;
  const auto keySumValue = static_cast<float>(keySum);
  std::size_t used = 0;
  std::size_t lineNumber = 0;
  std::string_view line;
  for (textfile::LineFraming::Outcome outcome; (outcome = lines.readLine(line)) != textfile::LineFraming::Outcome::end;) {
    ++lineNumber;
    if (outcome == textfile::LineFraming::Outcome::tooLong) return {Kind::tooLong, lineNumber, 0};
    if (used + line.size() + 2 > room.size()) {
      if (!sink.store({room.data(), used}, room)) return {Kind::notStored, lineNumber, 0};
      used = 0;
    }
    if (const std::size_t column = shift(line, keySumValue, room.subspan(used, line.size())); column != 0)
      return {Kind::refused, lineNumber, column};
    used += line.size();
    room[used++] = '\r';
    room[used++] = '\n';
  }
  if (lineNumber == 0) return {Kind::empty, 0, 0};
  if (used > 0 && !sink.store({room.data(), used}, room)) return {Kind::notStored, lineNumber, 0};
  return {};
}

std::string describe(const TransformResult& result, Direction direction) {
  using Kind = TransformResult::Kind;
  const std::string line = "line " + std::to_string(result.lineNumber);
  switch (result.kind) {
    case Kind::done: return {};
    case Kind::empty: return "empty file";
    case Kind::tooLong: return line + ": longer than 32,766 bytes";
    case Kind::refused:
      return line + ", column " + std::to_string(result.column) + ": " +
             (direction == Direction::decrypt ? "not encrypted with this key" : "a character the cipher cannot shift");
    case Kind::notStored: return "not written";
  }
  return {};
}

}  // namespace batch
