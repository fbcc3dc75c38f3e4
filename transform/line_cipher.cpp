#include "transform/line_cipher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "runtime/failure.h"

namespace transform {

namespace {

using runtime::FailureKind;
using runtime::raiseFailure;

// The first position of each range whose shift is one more than the range
// before it: the first whole number above e, e^2, ..., e^10. Positions 1 and 2
// add nothing to the key sum; 22027 to 32767 add 10.
constexpr std::array<std::size_t, 10> rangeStarts = {3, 8, 21, 55, 149, 404, 1097, 2981, 8104, 22027};

// A line is a byte string, and positions are 16-bit: 32767 is the last one.
constexpr std::size_t lastPosition = 32767;

constexpr int highestKeySum = 36;  // four digits of 9
constexpr unsigned highestCode = 255;
constexpr unsigned highestKept = 32;  // the blank and every control byte pass unchanged

// The key sum as a whole number. It is always one (the sum of up to four
// digit values), and the table of ranges is exact only for whole key sums.
int wholeKeySum(float keySum) {
  if (!(keySum >= 0 && keySum <= highestKeySum) || keySum != std::floor(keySum))
    raiseFailure(FailureKind::illegalFunctionCall);
  return static_cast<int>(keySum);
}

// Raises the bytes above 32 of one run of positions that share `shift`.
// Returns nonzero when one of them would pass 255. Branch-free so that the
// compiler turns it into vector code.
unsigned char raiseRun(const unsigned char* in, unsigned char* out, std::size_t count, unsigned shift) {
  // shift <= 46, so every code above this limit is also above 32.
  const unsigned char highestRaisable = static_cast<unsigned char>(highestCode - shift);
  const unsigned char step = static_cast<unsigned char>(shift);
  unsigned char tooHigh = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char code = in[i];
    out[i] = static_cast<unsigned char>(code + (code > highestKept ? step : 0));
    tooHigh |= static_cast<unsigned char>(code > highestRaisable);
  }
  return tooHigh;
}

// Lowers the bytes above 32 of one run of positions that share `shift`.
// Returns nonzero when one of them is smaller than the shift.
unsigned char lowerRun(const unsigned char* in, unsigned char* out, std::size_t count, unsigned shift) {
  const unsigned char step = static_cast<unsigned char>(shift);
  unsigned char tooLow = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char code = in[i];
    const bool moves = code > highestKept;
    out[i] = static_cast<unsigned char>(code - (moves ? step : 0));
    tooLow |= static_cast<unsigned char>(moves & (code < step));
  }
  return tooLow;
}

// Walks the line range by range, so that within a range the shift is a
// constant and the per-byte work is an add and a compare. Returns 0 when
// every byte shifted; otherwise the position of the first byte refused when
// `findRefused` (the vector loop only tells that a run holds one, so the
// run's input is searched again byte by byte), or just 1.
template <auto shiftRun, bool findRefused>
std::size_t shiftLine(std::string_view line, float keySum, std::span<char> result) {
  const int keyShift = wholeKeySum(keySum);
  if (line.size() > lastPosition) raiseFailure(FailureKind::overflow);
  const auto* in = reinterpret_cast<const unsigned char*>(line.data());
  auto* out = reinterpret_cast<unsigned char*>(result.data());

  std::size_t runStart = 0;  // index of the run's first byte: its position minus 1
  for (std::size_t range = 0; runStart < line.size(); ++range) {
    const std::size_t runEnd =
        range < rangeStarts.size() ? std::min(line.size(), rangeStarts[range] - 1) : line.size();
    const auto shift = static_cast<unsigned>(keyShift) + static_cast<unsigned>(range);
    if (shiftRun(in + runStart, out + runStart, runEnd - runStart, shift)) {
      if constexpr (!findRefused) return 1;
      unsigned char scratch = 0;
      for (std::size_t index = runStart;; ++index)
        if (shiftRun(in + index, &scratch, 1, shift)) return index + 1;
    }
    runStart = runEnd;
  }
  return 0;
}

template <auto shiftRun>
void shiftLineOrRaise(std::string_view line, float keySum, std::span<char> result) {
  if (shiftLine<shiftRun, false>(line, keySum, result) != 0) raiseFailure(FailureKind::illegalFunctionCall);
}

template <auto shiftRun>
std::string shiftedLine(std::string_view line, float keySum) {
  std::string result(line.size(), '\0');
  shiftLineOrRaise<shiftRun>(line, keySum, result);
  return result;
}

}  // namespace

int positionShift(int position, float keySum) {
  const int keyShift = wholeKeySum(keySum);
  if (position < 1) raiseFailure(FailureKind::illegalFunctionCall);
  if (static_cast<std::size_t>(position) > lastPosition) raiseFailure(FailureKind::overflow);
  const auto rangesBelow = std::upper_bound(rangeStarts.begin(), rangeStarts.end(),
                                            static_cast<std::size_t>(position)) - rangeStarts.begin();
  return keyShift + static_cast<int>(rangesBelow);
}

std::string encryptLine(std::string_view line, float keySum) { return shiftedLine<raiseRun>(line, keySum); }

std::string decryptLine(std::string_view line, float keySum) { return shiftedLine<lowerRun>(line, keySum); }

void encryptLineInto(std::string_view line, float keySum, std::span<char> out) {
  shiftLineOrRaise<raiseRun>(line, keySum, out);
}

void decryptLineInto(std::string_view line, float keySum, std::span<char> out) {
  shiftLineOrRaise<lowerRun>(line, keySum, out);
}

std::size_t encryptLineChecked(std::string_view line, float keySum, std::span<char> out) {
  return shiftLine<raiseRun, true>(line, keySum, out);
}

std::size_t decryptLineChecked(std::string_view line, float keySum, std::span<char> out) {
  return shiftLine<lowerRun, true>(line, keySum, out);
}

}  // namespace transform
