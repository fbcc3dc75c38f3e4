#include "batch/line_transform.h"

#include "runtime/failure.h"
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
  // An encryption tells of an LF kept inside a line: a Unix text file becomes one line.
  bool lineFeedsKept = direction == Direction::decrypt;
  std::string_view line;
  for (textfile::LineFraming::Outcome outcome; (outcome = lines.readLine(line)) != textfile::LineFraming::Outcome::end;) {
    ++lineNumber;
    if (outcome == textfile::LineFraming::Outcome::tooLong) return {Kind::tooLong, lineNumber, 0};
    if (const std::size_t column = shift(line, keySumValue, writer.lineRoom(line.size())); column != 0)
      return {Kind::refused, lineNumber, column};
    if (!writer.commitLine()) return {Kind::notStored, lineNumber, 0};
    if (!lineFeedsKept) lineFeedsKept = line.find('\n') != std::string_view::npos;
  }
  if (lineNumber == 0) return {Kind::empty, 0, 0};
  if (!writer.flush()) return {Kind::notStored, lineNumber, 0};
  return {Kind::done, 0, 0, lineFeedsKept && direction == Direction::encrypt};
}

std::string describe(const TransformResult& result, Direction direction) {
  using Kind = TransformResult::Kind;
  runtime::FailureCause cause{{}, {}, result.lineNumber, result.column};
  switch (result.kind) {
    case Kind::done: return {};
    case Kind::empty: cause.reason = runtime::reasons::emptyFile; break;
    case Kind::tooLong: cause.reason = runtime::reasons::lineTooLong; break;
    case Kind::refused:
      cause.reason = direction == Direction::decrypt ? runtime::reasons::cannotDecrypt : runtime::reasons::cannotEncrypt;
      break;
    case Kind::notStored: cause.reason = "not written"; break;
  }
  return runtime::causeText(cause, runtime::FailureKind::illegalFunctionCall);
}

}  // namespace batch
