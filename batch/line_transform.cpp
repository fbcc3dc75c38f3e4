#include "batch/line_transform.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/failure.h"
#include "transform/line_cipher.h"

namespace batch {

using transform::Direction;

namespace {

// The most bytes of plain lines shifted at once, as a line can be: a run
// stays in the processor's nearest cache from the scan to the cipher.
constexpr std::size_t runBytes = textfile::maxLineBytes + 2;

// The sink behind a watch: the watch is asked before the first store, and
// nothing is stored when it holds the text back.
class WatchedSink final : public textfile::ByteSink {
 public:
  WatchedSink(textfile::ByteSink& sink, LineWatch* watch) : sink_(sink), watch_(watch) {}

  bool store(std::string_view bytes, std::vector<char>& room) override {
    return letsThrough() && sink_.store(bytes, room);
  }
  // The watch asked, once; true without one.
  bool letsThrough() {
    if (LineWatch* const asked = std::exchange(watch_, nullptr)) held_ = !asked->letsThrough();
    return !held_;
  }
  void addLine(std::string_view line) {
    if (watch_ != nullptr) watch_->addLine(line);
  }
  bool held() const { return held_; }
  // Whether the watch still sees the lines.
  bool watching() const { return watch_ != nullptr; }

 private:
  textfile::ByteSink& sink_;
  LineWatch* watch_;
  bool held_ = false;
};

// The refusal of the byte at index `refused` - 1 of a run that follows
// `linesBefore` lines: its line and column.
TransformResult refusedInRun(std::string_view run, std::size_t refused, std::size_t linesBefore) {
  const std::string_view before = run.substr(0, refused - 1);
  const std::size_t lineStart = before.rfind('\n') + 1;  // 0 in the run's first line
  const auto linesInRun = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  return {TransformResult::Kind::refused, linesBefore + linesInRun + 1, refused - lineStart};
}

}  // namespace

TransformResult transformLines(textfile::BlockSource& source, std::span<char> block, Direction direction, int keySum,
                               textfile::ByteSink& sink, std::vector<char>& room,
                               machine::CodePageConversion* modernForm, LineWatch* watch) {
  using Kind = TransformResult::Kind;
  WatchedSink watched(sink, watch);
  // Stored nothing: held back, or not stored.
  const auto unstored = [&](std::size_t lineNumber) {
    return TransformResult{watched.held() ? Kind::held : Kind::notStored, lineNumber, 0};
  };
  const bool toUtf8 = modernForm != nullptr && direction == Direction::decrypt;
  std::optional<textfile::NoteAsCodePage> note;
  if (modernForm != nullptr && direction == Direction::encrypt) note.emplace(source, *modernForm);
  textfile::LineFraming lines(note ? *note : source, block, true);
  textfile::LineWriter writer(watched, room, outputBlockBytes,
                              toUtf8 ? textfile::LineEnd::lf : textfile::LineEnd::crLf);
  std::string plain;  // a decrypted line on its way to UTF-8
  std::string utf8;
  const auto shift = direction == Direction::encrypt ? transform::encryptLineChecked : transform::decryptLineChecked;
  const auto keySumValue = static_cast<float>(keySum);
  std::size_t lineNumber = 0;
  // An encryption tells of an LF kept inside a line: a Unix text file becomes one line.
  bool lineFeedsKept = direction == Direction::decrypt;
  // Once no watch looks at the lines, the runs of plain lines that lie
  // whole in a block go through the cipher at once, straight from the
  // block: a run's bytes, CR LF and all, are those of its result too.
  const auto shiftRun = direction == Direction::encrypt ? transform::encryptLinesChecked
                                                        : transform::decryptLinesChecked;
  for (;;) {
    if (!toUtf8 && !watched.watching()) {
      std::size_t lineCount = 0;
      if (const std::string_view run = lines.readLineRun(runBytes, lineCount); !run.empty()) {
        if (const std::size_t refused = shiftRun(run, keySumValue, writer.lineRoom(run.size())); refused != 0)
          return refusedInRun(run, refused, lineNumber);
        lineNumber += lineCount;
        if (!writer.commitEndedLines()) return unstored(lineNumber);
        continue;
      }
    }
    std::string_view line;
    const textfile::LineFraming::Outcome outcome = lines.readLine(line);
    if (outcome == textfile::LineFraming::Outcome::end) break;
    ++lineNumber;
    if (outcome == textfile::LineFraming::Outcome::tooLong) return {Kind::tooLong, lineNumber, 0};
    watched.addLine(line);
    if (toUtf8) {
      plain.resize(line.size());
      if (const std::size_t column = shift(line, keySumValue, plain); column != 0)
        return {Kind::refused, lineNumber, column};
      utf8.clear();
      modernForm->appendUtf8(plain, utf8);
      if (!writer.writeLine(utf8)) return unstored(lineNumber);
      continue;
    }
    if (const std::size_t column = shift(line, keySumValue, writer.lineRoom(line.size())); column != 0)
      return {Kind::refused, lineNumber, column};
    if (!writer.commitLine()) return unstored(lineNumber);
    if (!lineFeedsKept) lineFeedsKept = line.find('\n') != std::string_view::npos;
  }
  if (note && note->refusal()) return {Kind::notCodePage, 0, 0, false, *note->refusal()};
  if (lineNumber == 0) return {Kind::empty, 0, 0};
  if (!watched.letsThrough()) return {Kind::held, lineNumber, 0};
  if (!writer.flush()) return unstored(lineNumber);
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
      cause.reason = direction == Direction::decrypt ? runtime::reasons::cannotDecrypt
                                                     : runtime::reasons::cannotEncrypt;
      break;
    case Kind::notStored: cause.reason = "not written"; break;
    case Kind::held: return {};
  }
  return runtime::causeText(cause, runtime::FailureKind::illegalFunctionCall);
}

}  // namespace batch
