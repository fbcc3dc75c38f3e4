#include "batch/line_transform.h"

#include "transform/line_cipher.h"

namespace batch {

TransformResult transformLines(textfile::BlockSource& source, std::span<char> block, Direction direction,
                               int keySum, textfile::ByteSink& sink, std::vector<char>& room) {
  using Kind = TransformResult::Kind;
  textfile::LineFraming lines(source, block, true);
  textfile::LineWriter writer(sink, room, outputBlockBytes);
  const auto shift = direction == Direction::encrypt ? transform::encryptLineChecked : transform::decryptLineChecked;
  const auto keySumValue = static_cast<float>(keySum);
  std::size_t lineNumber = 0;
  std::string_view line;
  for (textfile::LineFraming::Outcome outcome; (outcome = lines.readLine(line)) != textfile::LineFraming::Outcome::end;) {
    ++lineNumber;
    if (outcome == textfile::LineFraming::Outcome::tooLong) return {Kind::tooLong, lineNumber, 0};
    if (const std::size_t column = shift(line, keySumValue, writer.lineRoom(line.size())); column != 0)
      return {Kind::refused, lineNumber, column};
    if (!writer.commitLine()) return {Kind::notStored, lineNumber, 0};
  }
  if (lineNumber == 0) return {Kind::empty, 0, 0};
  if (!writer.flush()) return {Kind::notStored, lineNumber, 0};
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
