#include "transform/line_cipher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The position's own part of the shift for every index of a line (the
// index is the position minus 1): 0 for positions 1 and 2, up to 10 from
// 22027 on.
constexpr std::array<unsigned char, lastPosition> positionParts = [] {
  std::array<unsigned char, lastPosition> parts{};
  unsigned char part = 0;
  for (std::size_t index = 0; index < lastPosition; ++index) {
    if (part < rangeStarts.size() && index + 1 == rangeStarts[part]) ++part;
    parts[index] = part;
  }
  return parts;
}();

// Sixteen bytes at a time, as the vector unit of every target takes them.
constexpr std::size_t laneCount = 16;
using Lanes = unsigned char __attribute__((vector_size(laneCount)));

Lanes loadLanes(const unsigned char* bytes) {
  Lanes lanes;
  std::memcpy(&lanes, bytes, laneCount);
  return lanes;
}

// One step of the cipher on sixteen positions: `in` shifted into `out` by
// the key plus the positions' parts; the result marks each byte that does
// not fit. Only bytes above 32 move.
// `stepByte` is the same for one position, for the bytes of a short line.
struct Raise {
  static Lanes step(Lanes in, Lanes shift, Lanes& out) {
    const Lanes moves = static_cast<Lanes>(in > highestKept);
    out = in + (shift & moves);
    return moves & static_cast<Lanes>(in > static_cast<unsigned char>(highestCode) - shift);
  }
  static bool stepByte(unsigned char in, unsigned char shift, unsigned char& out) {
    const bool moves = in > highestKept;
    out = static_cast<unsigned char>(in + (moves ? shift : 0));
    return moves && in > highestCode - shift;
  }
};
struct Lower {
  static Lanes step(Lanes in, Lanes shift, Lanes& out) {
    const Lanes moves = static_cast<Lanes>(in > highestKept);
    out = in - (shift & moves);
    return moves & static_cast<Lanes>(in < shift);
  }
  static bool stepByte(unsigned char in, unsigned char shift, unsigned char& out) {
    const bool moves = in > highestKept;
    out = static_cast<unsigned char>(in - (moves ? shift : 0));
    return moves && in < shift;
  }
};

// Walks the line sixteen positions at a time, so that the per-byte work is
// an add and a compare in the vector unit; the last part is one more step
// over the line's last sixteen positions where the result is apart from the
// line (a line shifted in place, or shorter than that, takes it a byte at a
// time). Returns 0 when every byte shifted; otherwise the position of the
// first byte refused when `findRefused` (a vector step only tells that its
// block holds one, so the block is searched again), or just 1.
template <typename Shift, bool findRefused>
std::size_t shiftLine(std::string_view line, float keySum, std::span<char> result) {
  const auto key = static_cast<unsigned char>(wholeKeySum(keySum));
  if (line.size() > lastPosition) raiseFailure(FailureKind::overflow);
  const auto* in = reinterpret_cast<const unsigned char*>(line.data());
  auto* out = reinterpret_cast<unsigned char*>(result.data());
  const Lanes keyLanes = Lanes{} + key;

  const auto vectorStep = [&](std::size_t blockStart) -> std::size_t {
    Lanes shifted;
    const Lanes refused =
        Shift::step(loadLanes(in + blockStart), keyLanes + loadLanes(positionParts.data() + blockStart), shifted);
    std::memcpy(out + blockStart, &shifted, laneCount);
    std::uint64_t marks[2];
    std::memcpy(marks, &refused, sizeof marks);
    if ((marks[0] | marks[1]) == 0) return 0;
    if constexpr (!findRefused) return 1;
    std::size_t lane = 0;
    while (refused[lane] == 0) ++lane;
    return blockStart + lane + 1;
  };
  std::size_t index = 0;
  for (; index + laneCount <= line.size(); index += laneCount)
    if (const std::size_t refused = vectorStep(index)) return refused;
  if (index == line.size()) return 0;
  const bool apart = out + line.size() <= in || in + line.size() <= out;
  if (line.size() >= laneCount && apart) return vectorStep(line.size() - laneCount);
  for (; index < line.size(); ++index)
    if (Shift::stepByte(in[index], static_cast<unsigned char>(key + positionParts[index]), out[index]))
      return findRefused ? index + 1 : 1;
  return 0;
}

template <typename Shift>
void shiftLineOrRaise(std::string_view line, float keySum, std::span<char> result) {
  if (shiftLine<Shift, false>(line, keySum, result) != 0) raiseFailure(FailureKind::illegalFunctionCall);
}

template <typename Shift>
std::string shiftedLine(std::string_view line, float keySum) {
  std::string result(line.size(), '\0');
  shiftLineOrRaise<Shift>(line, keySum, result);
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

std::string encryptLine(std::string_view line, float keySum) { return shiftedLine<Raise>(line, keySum); }

std::string decryptLine(std::string_view line, float keySum) { return shiftedLine<Lower>(line, keySum); }

std::size_t encryptLineChecked(std::string_view line, float keySum, std::span<char> out) {
  return shiftLine<Raise, true>(line, keySum, out);
}

std::size_t decryptLineChecked(std::string_view line, float keySum, std::span<char> out) {
  return shiftLine<Lower, true>(line, keySum, out);
}

}  // namespace transform
