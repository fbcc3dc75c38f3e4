// The line cipher on any line: the first byte picks the key sum (0 to 36),
// the rest is the line. Every vector unit of the processor gives the
// portable unit's bytes and refused position, and the many-line forms
// give, for the same bytes taken as lines ended by LF, each line's own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/failure.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/vector_units.h"
#include "transform/line_cipher.h"

namespace {

using fuzz::require;
using runtime::FailureKind;
using runtime::RunFailure;

constexpr std::size_t longestLine = 32767;

// A refused line must be refused for the reason a line can be.
void requireLineRefusal(const RunFailure& failure, std::string_view line) {
  require(failure.kind == (line.size() > longestLine ? FailureKind::overflow : FailureKind::illegalFunctionCall),
          "a refused line fails with Illegal function call (Overflow past the last position)");
}

// The checked shifts of `bytes`: refused position and bytes, one line and as lines.
struct Checked {
  std::size_t lineRefused, linesRefused;
  std::string line, lines;
  bool overflows;
  bool operator==(const Checked&) const = default;
};

Checked checked(std::string_view bytes, float keySum, bool encrypt) {
  Checked result{0, 0, std::string(bytes.size(), '\0'), std::string(bytes.size(), '\0'), false};
  if (bytes.size() <= longestLine)
    result.lineRefused = encrypt ? transform::encryptLineChecked(bytes, keySum, result.line)
                                 : transform::decryptLineChecked(bytes, keySum, result.line);
  try {
    result.linesRefused = encrypt ? transform::encryptLinesChecked(bytes, keySum, result.lines)
                                  : transform::decryptLinesChecked(bytes, keySum, result.lines);
  } catch (const RunFailure& failure) {
    require(failure.kind == FailureKind::overflow, "many lines fail only past the last position");
    result.overflows = true;
  }
  // Past a refusal the bytes are a part of the line.
  if (result.lineRefused != 0) result.line.clear();
  if (result.linesRefused != 0 || result.overflows) result.lines.clear();
  return result;
}

// The lines one by one, as the many-line forms must shift them.
void requireEachLineAlone(const Checked& all, std::string_view bytes, float keySum, bool encrypt) {
  std::string lines;
  for (std::size_t start = 0; start <= bytes.size();) {
    const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
    const std::string_view line = bytes.substr(start, end - start);
    if (line.size() > longestLine) {
      require(all.overflows, "a line past the last position overflows");
      return;
    }
    std::string out(line.size(), '\0');
    const std::size_t refused = encrypt ? transform::encryptLineChecked(line, keySum, out)
                                        : transform::decryptLineChecked(line, keySum, out);
    if (refused != 0) {
      require(!all.overflows && all.linesRefused == start + refused, "many lines refuse the first line's byte refused");
      return;
    }
    lines += out;
    if (end < bytes.size()) lines += '\n';
    start = end + 1;
  }
  require(!all.overflows && all.linesRefused == 0 && all.lines == lines, "many lines shift each line alone");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto keySum = static_cast<float>(data[0] % 37);
  const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);

  for (const bool encrypt : {false, true}) {
    const Checked portable = [&] {
      const testing_support::VectorUnitInUse inUse(runtime::VectorUnit::portable);
      return checked(line, keySum, encrypt);
    }();
    requireEachLineAlone(portable, line, keySum, encrypt);
    for (const runtime::VectorUnit unit : testing_support::vectorUnits()) {
      const testing_support::VectorUnitInUse inUse(unit);
      require(checked(line, keySum, encrypt) == portable, "every vector unit shifts as the portable one");
    }
  }

  try {
    const std::string plain = transform::decryptLine(line, keySum);
    require(plain.size() == line.size(), "decryption keeps the length");
  } catch (const RunFailure& failure) {
    requireLineRefusal(failure, line);
  }

  std::string encrypted;
  try {
    encrypted = transform::encryptLine(line, keySum);
  } catch (const RunFailure& failure) {
    requireLineRefusal(failure, line);
    return 0;
  }
  require(encrypted.size() == line.size(), "encryption keeps the length");
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto before = static_cast<unsigned char>(line[i]);
    const auto after = static_cast<unsigned char>(encrypted[i]);
    require(before > 32 ? after > 32 : after == before, "codes 0-32 stay, others stay above 32");
  }
  try {
    require(transform::decryptLine(encrypted, keySum) == line, "decryption gives the plain line back");
  } catch (const RunFailure&) {
    require(false, "an encrypted line decrypts");
  }
  return 0;
}
