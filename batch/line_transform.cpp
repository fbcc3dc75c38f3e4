#include "batch/line_transform.h"

#include <optional>
#include <string>

#include "runtime/failure.h"
#include "transform/line_cipher.h"

namespace batch {

TransformResult transformLines(textfile::BlockSource& source, std::span<char> block, Direction direction,
                               int keySum, textfile::ByteSink& sink, std::vector<char>& room,
                               machine::CodePageConversion* modernForm) {
  using Kind = TransformResult::Kind;
  const bool toUtf8 = modernForm != nullptr && direction == Direction::decrypt;
  std::optional<textfile::NoteAsCodePage> note;
  if (modernForm != nullptr && direction == Direction::encrypt) note.emplace(source, *modernForm);
  textfile::LineFraming lines(note ? *note : source, block, true);
  textfile::LineWriter writer(sink, room, outputBlockBytes, toUtf8 ? textfile::LineEnd::lf : textfile::LineEnd::crLf);
  std::string plain;  // a decrypted line on its way to UTF-8
  std::string utf8;
  const auto shift = direction == Direction::encrypt ? transform::encryptLineChecked : transform::decryptLineChecked;
  const auto keySumValue = static_cast<float>(keySum);
  std::size_t lineNumber = 0;
  // An encryption tells of an LF kept inside a line: a Unix text file becomes one line.
  bool lineFeedsKept = direction == Direction::decrypt;
  std::string_view line;
  for (textfile::LineFraming::Outcome outcome; (outcome = lines.readLine(line)) != textfile::LineFraming::Outcome::end;) {
    ++lineNumber;
    if (outcome == textfile::LineFraming::Outcome::tooLong) return {Kind::tooLong, lineNumber, 0};
    if (toUtf8) {
      plain.resize(line.size());
      if (const std::size_t column = shift(line, keySumValue, plain); column != 0)
        return {Kind::refused, lineNumber, column};
      utf8.clear();
      modernForm->appendUtf8(plain, utf8);
      if (!writer.writeLine(utf8)) return {Kind::notStored, lineNumber, 0};
      continue;
    }
    if (const std::size_t column = shift(line, keySumValue, writer.lineRoom(line.size())); column != 0)
      return {Kind::refused, lineNumber, column};
    if (!writer.commitLine()) return {Kind::notStored, lineNumber, 0};
    if (!lineFeedsKept) lineFeedsKept = line.find('\n') != std::string_view::npos;
  }
  if (note && note->refusal()) return {Kind::notCodePage, 0, 0, false, *note->refusal()};
  if (lineNumber == 0) return {Kind::empty, 0, 0};
  if (!writer.flush()) return {Kind::notStored, lineNumber, 0};
  return {Kind::done, 0, 0, lineFeedsKept && direction == Direction::encrypt};
}

std::string describe(const TransformResult& result, Direction direction) {
  using Kind = TransformResult::Kind;
  runtime::FailureCause cause{{}, {}, result.lineNumber, result.column};
  switch (result.kind) {
    case Kind::done: return {};
    case Kind::notCodePage: return textfile::describe(result.note);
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
