// The shared core as WebAssembly: the line reader, the cipher, the key sums
// and the key finder of both programs, called from encrypt-core.js on bytes
// it has put in this module's memory. One call at a time: each result stays
// here until the next call.

#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/key_finder.h"
#include "batch/line_transform.h"
#include "batch/output_name.h"
#include "control/command_line.h"
#include "machine/cp437.h"
#include "machine/host/iconv_code_page.h"
#include "runtime/failure.h"
#include "textfile/line_framing.h"

namespace {

// The input as one block: the framing reads it where it lies.
class MemorySource final : public textfile::BlockSource {
 public:
  explicit MemorySource(std::span<const char> bytes) : bytes_(bytes) {}
  std::span<const char> readBlock(std::span<char>) override { return std::exchange(bytes_, {}); }

 private:
  std::span<const char> bytes_;
};

// The output gathered whole, block by block as the line writer hands it on.
class GrowingSink final : public textfile::ByteSink {
 public:
  explicit GrowingSink(std::size_t expectedBytes) { bytes_.reserve(expectedBytes); }
  bool store(std::string_view stored, std::vector<char>&) override {
    bytes_.insert(bytes_.end(), stored.begin(), stored.end());
    return true;
  }
  std::string_view bytes() const { return {bytes_.data(), bytes_.size()}; }

 private:
  std::vector<char> bytes_;
};

// What the last call left for encrypt-core.js to read.
struct Result {
  std::unique_ptr<GrowingSink> output;
  std::string reason;  // empty when the call succeeded
};
Result result;

}  // namespace

extern "C" {

// The text through the cipher: direction 0 decrypts, 1 encrypts; `utf8`
// 1 for the modern form (the decrypted text's, the note's). 0 when done;
// otherwise result.reason holds the batch tool's words.
EMSCRIPTEN_KEEPALIVE int encrypt_core_transform(const char* bytes, std::size_t count, int direction, int keySum,
                                                int utf8) {
  static machine::host::IconvCodePage codePage;
  result = {};
  const auto way = direction == 1 ? batch::Direction::encrypt : batch::Direction::decrypt;
  try {
    MemorySource source({bytes, count});
    // A text keeps its length but for lone CRs, which gain an LF, and UTF-8.
    auto output = std::make_unique<GrowingSink>(count + count / 8);
    std::vector<char> room;
    const batch::TransformResult done =
        batch::transformLines(source, {}, way, keySum, *output, room, utf8 == 1 ? &codePage : nullptr);
    result.reason = done.kind == batch::TransformResult::Kind::notStored ? "out of memory" : batch::describe(done, way);
    if (result.reason.empty()) result.output = std::move(output);
  } catch (const runtime::RunFailure& failure) {
    result.reason = std::string(runtime::failureMessage(failure.kind));
  }
  return result.reason.empty() ? 0 : 1;
}

EMSCRIPTEN_KEEPALIVE const char* encrypt_core_result_bytes() { return result.output ? result.output->bytes().data() : ""; }
EMSCRIPTEN_KEEPALIVE std::size_t encrypt_core_result_size() { return result.output ? result.output->bytes().size() : 0; }
EMSCRIPTEN_KEEPALIVE const char* encrypt_core_result_reason() { return result.reason.c_str(); }

// The key sum the programs take from `MODE NAME PASSWORD`; -1 where they refuse that command.
EMSCRIPTEN_KEEPALIVE int encrypt_core_key_sum(int modeLetter, const char* fileName, const char* password) {
  const std::optional<int> sum = control::keySumOfCommand(static_cast<char>(modeLetter), fileName, password);
  return sum.value_or(-1);
}

// The key finder over the text: 0 when it ran, with what it found in
// `found` (best key sum, runner-up, sure; -1 for none); 1 with
// result.reason when the text cannot be read as lines (too long, empty).
EMSCRIPTEN_KEEPALIVE int encrypt_core_find_key(const char* bytes, std::size_t count, int* found) {
  result = {};
  MemorySource source({bytes, count});
  textfile::LineFraming lines(source, {}, true);
  batch::KeyFinder finder;
  std::string_view line;
  std::size_t lineNumber = 0;
  for (textfile::LineFraming::Outcome outcome; (outcome = lines.readLine(line)) != textfile::LineFraming::Outcome::end;) {
    ++lineNumber;
    if (outcome == textfile::LineFraming::Outcome::tooLong) {
      result.reason = batch::describe({batch::TransformResult::Kind::tooLong, lineNumber, 0}, batch::Direction::decrypt);
      return 1;
    }
    finder.addLine(line);
  }
  if (lineNumber == 0) {
    result.reason = batch::describe({batch::TransformResult::Kind::empty, 0, 0}, batch::Direction::decrypt);
    return 1;
  }
  const batch::KeyFinding finding = finder.finding();
  using Verdict = batch::KeyFinding::Verdict;
  const bool named = finding.verdict == Verdict::sure || finding.verdict == Verdict::unsure ||
                     finding.verdict == Verdict::everyKeyAlike;
  found[0] = named ? finding.keySum : -1;
  found[1] = named ? finding.runnerUp.value_or(-1) : -1;
  found[2] = finding.sure() ? 1 : 0;
  return 0;
}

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
