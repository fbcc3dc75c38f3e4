// The shared core as WebAssembly: the line reader, the cipher, the key sums
// and the key finder of both programs, called from encrypt-core.js. A text
// comes in a slice at a time as encrypt-core.js hands it over (in a worker,
// while the rest of the file is still being read), straight into the line
// reader's block; the output goes back a block at a time as the line writer
// hands it on. One call at a time: a reason stays here until the next call.

#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/host/iconv_code_page.h"
#include "batch/key_finder.h"
#include "batch/key_finding_report.h"
#include "batch/line_transform.h"
#include "batch/output_name.h"
#include "batch/text_check.h"
#include "commandline/command_line.h"
#include "machine/cp437.h"
#include "runtime/failure.h"
#include "textfile/line_framing.h"

// The next bytes of the text into `room`, at most `roomBytes`; 0 at its end.
// In a worker this waits for the file's next slice (the call suspends).
EM_JS(std::size_t, encrypt_core_next_slice, (char* room, std::size_t roomBytes),
      { return Module.nextSlice(room, roomBytes); });
// Output bytes, handed on as the line writer sends them.
EM_JS(void, encrypt_core_take_output, (const char* bytes, std::size_t count), { Module.takeOutput(bytes, count); });

namespace {

// The line reader's block: a slice is read into it a part at a time, small
// enough to stay in the cache from its copy to its last line.
constexpr std::size_t blockBytes = 1 << 20;

class SliceSource final : public textfile::BlockSource {
 public:
  std::span<const char> readBlock(std::span<char> room) override {
    return {room.data(), encrypt_core_next_slice(room.data(), room.size())};
  }
};

class OutputSink final : public textfile::ByteSink {
 public:
  bool store(std::string_view stored, std::vector<char>&) override {
    encrypt_core_take_output(stored.data(), stored.size());
    return true;
  }
};

std::span<char> block() {
  static std::vector<char> bytes(blockBytes);
  return bytes;
}

std::string reason;        // the last call's, empty when it succeeded
std::string findingWords;  // what the finder said last of a file it is not sure of

}  // namespace

extern "C" {

// The text through the cipher: direction 0 decrypts, 1 encrypts; `utf8`
// 1 for the modern form (the decrypted text's, the note's); `checkText` 1
// to check, as encrypt-batch -d does, that a decryption reads as text with
// the key sum (nothing of it is handed on otherwise). 0 when done; 1 when
// refused, 2 when it does not read as text; the reason holds the batch
// tool's words.
EMSCRIPTEN_KEEPALIVE int encrypt_core_transform(int direction, int keySum, int utf8, int checkText) {
  static batch::host::IconvCodePage codePage;
  reason.clear();
  const auto way = direction == 1 ? transform::Direction::encrypt : transform::Direction::decrypt;
  try {
    SliceSource source;
    OutputSink output;
    std::vector<char> room;
    std::optional<batch::TextCheck> check;
    if (checkText == 1 && way == transform::Direction::decrypt) check.emplace(keySum);
    const batch::TransformResult done = batch::transformLines(
        source, block(), way, keySum, output, room, utf8 == 1 ? &codePage : nullptr, check ? &*check : nullptr);
    if (done.kind == batch::TransformResult::Kind::held) {
      reason = check->refusal();
      return 2;
    }
    reason = batch::describe(done, way);
  } catch (const runtime::RunFailure& failure) {
    reason = std::string(runtime::failureMessage(failure.kind));
  }
  return reason.empty() ? 0 : 1;
}

EMSCRIPTEN_KEEPALIVE const char* encrypt_core_reason() { return reason.c_str(); }

// The key sum the programs take from `MODE NAME PASSWORD`; -1 where they refuse that command.
EMSCRIPTEN_KEEPALIVE int encrypt_core_key_sum(int modeLetter, const char* fileName, const char* password) {
  const std::optional<int> sum = commandline::keySumOfCommand(static_cast<char>(modeLetter), fileName, password);
  return sum.value_or(-1);
}

// The key finder over the text's first lines, as many as it looks at: 0
// when it ran, with what it found in `found` (best key sum, runner-up,
// sure; -1 for none) and its words for a file it is not sure of; 1 with the
// reason when the text cannot be read as lines (too long, empty).
EMSCRIPTEN_KEEPALIVE int encrypt_core_find_key(int* found) {
  reason.clear();
  findingWords.clear();
  SliceSource source;
  textfile::LineFraming lines(source, block(), true);
  batch::KeyFinder finder;
  std::string_view line;
  std::size_t lineNumber = 0;
  for (textfile::LineFraming::Outcome outcome;
       !finder.sampleFull() && (outcome = lines.readLine(line)) != textfile::LineFraming::Outcome::end;) {
    ++lineNumber;
    if (outcome == textfile::LineFraming::Outcome::tooLong) {
      reason = batch::describe({batch::TransformResult::Kind::tooLong, lineNumber, 0}, transform::Direction::decrypt);
      return 1;
    }
    finder.addLine(line);
  }
  if (lineNumber == 0) {
    reason = batch::describe({batch::TransformResult::Kind::empty, 0, 0}, transform::Direction::decrypt);
    return 1;
  }
  const batch::KeyFinding finding = finder.finding();
  using Verdict = batch::KeyFinding::Verdict;
  const bool named = finding.verdict == Verdict::sure || finding.verdict == Verdict::unsure ||
                     finding.verdict == Verdict::everyKeyAlike;
  found[0] = named ? finding.keySum : -1;
  found[1] = named ? finding.runnerUp.value_or(-1) : -1;
  found[2] = finding.sure() ? 1 : 0;
  findingWords = batch::notFoundWords(finding);
  return 0;
}

EMSCRIPTEN_KEEPALIVE const char* encrypt_core_finding_words() { return findingWords.c_str(); }

// The name of a file's result with `extension` ("ZDC"), as encrypt-batch
// names it: in lower case where the file's own name is.
EMSCRIPTEN_KEEPALIVE const char* encrypt_core_result_name(const char* fileName, const char* extension) {
  static std::string name;
  name = batch::outputPathFor(fileName, extension, "");
  return name.c_str();
}

// The glyphs the program draws for the 256 codes, in UTF-8, one after another.
EMSCRIPTEN_KEEPALIVE const char* encrypt_core_glyphs() {
  static const std::string glyphs = [] {
    std::string all;
    for (int code = 0; code < 256; ++code) all += machine::cp437::utf8Glyph(static_cast<std::uint8_t>(code));
    return all;
  }();
  return glyphs.c_str();
}

}  // extern "C"
