// Random bytes as a file for the key finder, as the batch program and any
// other front end hand it one: it never fails, a key sum it gives decrypts
// the file's first line to the line it reports, and the check of the key
// sum it found agrees with its verdict where that is sure either way.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "batch/key_finder.h"
#include "tests/fuzz/fuzz_check.h"
#include "textfile/line_framing.h"
#include "transform/line_cipher.h"

using fuzz::require;

namespace {

class BytesSource final : public textfile::BlockSource {
 public:
  explicit BytesSource(std::string_view bytes) : bytes_(bytes) {}
  std::span<const char> readBlock(std::span<char>) override {
    return {bytes_.data(), std::exchange(bytes_, {}).size()};
  }

 private:
  std::string_view bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using Verdict = batch::KeyFinding::Verdict;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const batch::KeyFinding found = batch::findKey(bytes);
  require(found.keySum >= 0 && found.keySum < batch::keySumCount, "the key sum is one of the 37");

  // The same lines fed by hand, for the check and the first line.
  BytesSource source(bytes);
  textfile::LineFraming lines(source, {}, true);
  batch::KeyFinder finder;
  std::string_view line;
  std::string firstLine;
  bool first = true;
  for (textfile::LineFraming::Outcome outcome;
       !finder.sampleFull() && (outcome = lines.readLine(line)) != textfile::LineFraming::Outcome::end;) {
    if (outcome == textfile::LineFraming::Outcome::tooLong) {
      require(found.verdict == Verdict::noKeyDecrypts, "a line too long: no key decrypts it");
      return 0;
    }
    if (first) firstLine = line;
    first = false;
    finder.addLine(line);
  }
  const bool decrypts = found.verdict == Verdict::sure || found.verdict == Verdict::unsure ||
                        found.verdict == Verdict::everyKeyAlike;
  if (decrypts) {
    require(found.firstLine == transform::decryptLine(firstLine, static_cast<float>(found.keySum)),
            "the first line is the file's own, decrypted with the key sum found");
  }
  // The check refuses on a shorter lead than the finder needs to be sure.
  const bool reads = finder.check(found.keySum).readsAsText;
  if (found.sure()) require(reads, "a key sum the finder is sure of reads as text");
  if (!decrypts) require(!reads, "a file the finder names no key sum for reads as text with none");
  return 0;
}
