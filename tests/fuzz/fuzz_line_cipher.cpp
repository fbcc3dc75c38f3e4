// The line cipher on any line: the first byte picks the key sum (0 to 36),
// the rest is the line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/failure.h"
#include "tests/fuzz/fuzz_check.h"
#include "transform/line_cipher.h"

namespace {

using runtime::FailureKind;
using runtime::RunFailure;
using fuzz::require;

constexpr std::size_t longestLine = 32767;

// A refused line must be refused for the reason a line can be.
void requireLineRefusal(const RunFailure& failure, std::string_view line) {
  require(failure.kind == (line.size() > longestLine ? FailureKind::overflow : FailureKind::illegalFunctionCall),
          "a refused line fails with Illegal function call (Overflow past the last position)");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto keySum = static_cast<float>(data[0] % 37);
  const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);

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
