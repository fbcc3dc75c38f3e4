#include "transform/line_cipher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "runtime/failure.h"
#include "runtime/vector_unit.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace transform {

namespace {

using runtime::FailureKind;
using runtime::raiseFailure;

// The first position of each range whose shift is one more than the range
// before it: the first whole number above e, e^2, ..., e^10. Positions 1 and 2
// add nothing to the key sum; 22027 to 32767 add 10.
constexpr std::array<std::size_t, 10> rangeStarts = {3, 8, 21, 55, 149, 404, 1097, 2981, 8104, 22027};

constexpr int highestKeySum = 36;  // four digits of 9
constexpr unsigned highestCode = 255;

// The key sum as a whole number. It is always one (the sum of up to four
// digit values), and the table of ranges is exact only for whole key sums.
int wholeKeySum(float keySum) {
  if (!(keySum >= 0 && keySum <= highestKeySum) || keySum != std::floor(keySum))
    raiseFailure(FailureKind::illegalFunctionCall);
  return static_cast<int>(keySum);
}

// The position's own part of the shift for every index of a line (the
// index is the position minus 1): 0 for positions 1 and 2, up to 10 from
// 22027 on. The wider steps read a step's worth before index 0 (zeros)
// and past the last position (10, as the last range) too.
constexpr std::size_t partsBefore = 64, partsAfter = 64;
constexpr std::array<unsigned char, partsBefore + lastPosition + partsAfter> partsTable = [] {
  std::array<unsigned char, partsBefore + lastPosition + partsAfter> parts{};
  unsigned char part = 0;
  for (std::size_t index = 0; index < lastPosition + partsAfter; ++index) {
    if (part < rangeStarts.size() && index + 1 == rangeStarts[part]) ++part;
    parts[partsBefore + index] = part;
  }
  return parts;
}();
constexpr const unsigned char* positionParts = partsTable.data() + partsBefore;

constexpr unsigned char lineFeed = 10;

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
// over the line's last sixteen positions (a line shorter than that takes
// it a byte at a time). Returns 0 when every byte shifted; otherwise the position of
// the first byte refused when `findRefused` (a vector step only tells that
// its block holds one, so the block is searched again), or just 1.
template <typename Shift, bool findRefused>
std::size_t shiftPortable(const unsigned char* in, std::size_t size, unsigned char key, unsigned char* out) {
  const Lanes keyLanes = Lanes{} + key;
  const auto vectorStep = [&](std::size_t blockStart) -> std::size_t {
    Lanes shifted;
    const Lanes refused =
        Shift::step(loadLanes(in + blockStart), keyLanes + loadLanes(positionParts + blockStart), shifted);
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
  for (; index + laneCount <= size; index += laneCount)
    if (const std::size_t refused = vectorStep(index)) return refused;
  if (index == size) return 0;
  if (size >= laneCount) return vectorStep(size - laneCount);
  for (; index < size; ++index)
    if (Shift::stepByte(in[index], static_cast<unsigned char>(key + positionParts[index]), out[index]))
      return findRefused ? index + 1 : 1;
  return 0;
}

// Lines each ended by an LF, one by one.
template <typename Shift>
std::size_t shiftLinesPortable(const unsigned char* in, std::size_t size, unsigned char key, unsigned char* out) {
  for (std::size_t start = 0; start < size;) {
    const auto* const lineFeedAt = static_cast<const unsigned char*>(std::memchr(in + start, lineFeed, size - start));
    const std::size_t end = lineFeedAt ? static_cast<std::size_t>(lineFeedAt - in) : size;
    if (end - start > lastPosition) raiseFailure(FailureKind::overflow);
    if (const std::size_t refused = shiftPortable<Shift, true>(in + start, end - start, key, out + start))
      return start + refused;
    if (end < size) out[end] = lineFeed;
    start = end + 1;
  }
  return 0;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same in the wider units. With `lineFeedEnds`, each LF ends a line and
// the next byte is position 1 of the next; a line past the last position
// fails with "Overflow". The result is the index + 1 of the first byte
// refused, 0 when every byte shifted.

// Where a line past the last position has a byte other than its LF, in a
// step of `lanes` bytes at `index` whose first byte has the line's index
// `lineIndex`: the step's first line ends at lane `lineEnd` (`lanes`: not
// in it).
void refuseLinePastLastPosition(std::size_t lineIndex, std::size_t lineEnd, std::size_t lanes) {
  if (lineIndex + lanes <= lastPosition) return;
  const std::size_t lastLane = lineIndex >= lastPosition ? 0 : lastPosition - lineIndex;
  if (lastLane < std::min(lineEnd, lanes)) raiseFailure(FailureKind::overflow);
}

// 32 positions a step: a byte that moves is one above 32 (the greater of it
// and 33 is itself); the shifted byte is refused where the exact sum or
// difference differs from the saturated one. Where an LF ends a line in
// the step, the lanes after it take the parts from index 0 on. A step of
// `lanes` bytes at `index` of the line, read from `from` into `to`;
// `lineStart` follows the lines.
template <typename Shift, bool lineFeedEnds>
[[gnu::always_inline]] inline __attribute__((target("avx2,bmi"))) std::size_t stepAvx2(
    const unsigned char* from, unsigned char* to, std::size_t index, std::size_t lanes, unsigned char key,
    std::size_t& lineStart) {
  // Lanes from `next` on take a mask of 0xff: the bytes from 32 - next on.
  static constexpr std::array<unsigned char, 64> laterLanes = [] {
    std::array<unsigned char, 64> mask{};
    for (std::size_t lane = 32; lane < 64; ++lane) mask[lane] = 0xff;
    return mask;
  }();
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  __m256i parts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(positionParts + (index - lineStart)));
  if constexpr (lineFeedEnds) {
    auto ends = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(lineFeed)))));
    ends &= lanes == 32 ? ~0u : (1u << lanes) - 1;
    refuseLinePastLastPosition(index - lineStart, ends != 0 ? _tzcnt_u32(ends) : 32, lanes);
    for (; ends != 0; ends = _blsr_u32(ends)) {
      const std::size_t next = _tzcnt_u32(ends) + 1;
      lineStart = index + next;
      if (next == 32) break;
      parts = _mm256_blendv_epi8(parts, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(positionParts - next)),
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(laterLanes.data() + 32 - next)));
    }
  }
  const __m256i moves =
      _mm256_cmpeq_epi8(_mm256_max_epu8(bytes, _mm256_set1_epi8(static_cast<char>(highestKept + 1))), bytes);
  const __m256i shift = _mm256_and_si256(_mm256_add_epi8(_mm256_set1_epi8(static_cast<char>(key)), parts), moves);
  __m256i shifted, saturated;
  if constexpr (std::is_same_v<Shift, Raise>) {
    shifted = _mm256_add_epi8(bytes, shift);
    saturated = _mm256_adds_epu8(bytes, shift);
  } else {
    shifted = _mm256_sub_epi8(bytes, shift);
    saturated = _mm256_subs_epu8(bytes, shift);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), shifted);
  const auto refused = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(shifted, saturated)));
  return refused == 0 ? 0 : index + _tzcnt_u32(refused) + 1;
}

// The steps over the bytes; the last part is shifted in a step of its own
// bytes, copied.
template <typename Shift, bool lineFeedEnds>
__attribute__((target("avx2,bmi"))) std::size_t shiftAvx2(const unsigned char* in, std::size_t size, unsigned char key,
                                                          unsigned char* out) {
  std::size_t lineStart = 0;  // the index where the line of the step's first byte began
  std::size_t index = 0;
  for (; index + 32 <= size; index += 32)
    if (const std::size_t refused = stepAvx2<Shift, lineFeedEnds>(in + index, out + index, index, 32, key, lineStart))
      return refused;
  if (index == size) return 0;
  // Zeros after the last bytes: they neither move nor end a line.
  alignas(32) unsigned char last[32] = {};
  std::memcpy(last, in + index, size - index);
  const std::size_t refused = stepAvx2<Shift, lineFeedEnds>(last, last, index, size - index, key, lineStart);
  std::memcpy(out + index, last, size - index);
  return refused;
}

// 64 positions a step, the last part in the same steps with the lanes past
// the bytes masked off (a masked load never faults on them).
template <typename Shift, bool lineFeedEnds>
__attribute__((target("avx512bw,avx512vl,bmi,bmi2"))) std::size_t shiftAvx512(const unsigned char* in, std::size_t size,
                                                                              unsigned char key, unsigned char* out) {
  const __m512i keys = _mm512_set1_epi8(static_cast<char>(key));
  const __m512i kept = _mm512_set1_epi8(static_cast<char>(highestKept));
  const __m512i lineFeeds = _mm512_set1_epi8(static_cast<char>(lineFeed));
  std::size_t lineStart = 0;  // the index where the line of the step's first byte began
  for (std::size_t index = 0; index < size; index += 64) {
    const std::size_t lanes = std::min<std::size_t>(size - index, 64);
    const __mmask64 inLine = lanes == 64 ? ~__mmask64{0} : _bzhi_u64(~std::uint64_t{0}, lanes);
    const __m512i bytes = _mm512_maskz_loadu_epi8(inLine, in + index);
    __m512i parts = _mm512_loadu_si512(positionParts + (index - lineStart));
    if constexpr (lineFeedEnds) {
      __mmask64 ends = _mm512_mask_cmpeq_epi8_mask(inLine, bytes, lineFeeds);
      refuseLinePastLastPosition(index - lineStart, ends != 0 ? _tzcnt_u64(ends) : 64, lanes);
      for (; ends != 0; ends = _blsr_u64(ends)) {
        const std::size_t next = _tzcnt_u64(ends) + 1;
        lineStart = index + next;
        if (next == 64) break;
        parts = _mm512_mask_loadu_epi8(parts, ~__mmask64{0} << next, positionParts - next);
      }
    }
    const __m512i shift = _mm512_add_epi8(keys, parts);
    const __mmask64 moves = _mm512_mask_cmpgt_epu8_mask(inLine, bytes, kept);
    __m512i shifted;
    __mmask64 refused;
    if constexpr (std::is_same_v<Shift, Raise>) {
      shifted = _mm512_mask_add_epi8(bytes, moves, bytes, shift);
      refused = _mm512_mask_cmplt_epu8_mask(moves, shifted, bytes);  // past 255: it wrapped round
    } else {
      shifted = _mm512_mask_sub_epi8(bytes, moves, bytes, shift);
      refused = _mm512_mask_cmplt_epu8_mask(moves, bytes, shift);
    }
    _mm512_mask_storeu_epi8(out + index, inLine, shifted);
    if (refused != 0) return index + _tzcnt_u64(refused) + 1;
  }
  return 0;
}
#endif

// The bytes shifted into `result` in the widest vector unit in use: one
// line, or with `lineFeedEnds` lines each ended by an LF.
template <typename Shift, bool findRefused, bool lineFeedEnds = false>
std::size_t shiftBytes(std::string_view bytes, float keySum, std::span<char> result) {
  const auto key = static_cast<unsigned char>(wholeKeySum(keySum));
  if (!lineFeedEnds && bytes.size() > lastPosition) raiseFailure(FailureKind::overflow);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  auto* out = reinterpret_cast<unsigned char*>(result.data());
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  switch (runtime::vectorUnit()) {
    case runtime::VectorUnit::avx512: return shiftAvx512<Shift, lineFeedEnds>(in, bytes.size(), key, out);
    case runtime::VectorUnit::avx2: return shiftAvx2<Shift, lineFeedEnds>(in, bytes.size(), key, out);
    case runtime::VectorUnit::portable: break;
  }
#endif
  if constexpr (lineFeedEnds) return shiftLinesPortable<Shift>(in, bytes.size(), key, out);
  return shiftPortable<Shift, findRefused>(in, bytes.size(), key, out);
}

template <typename Shift, bool findRefused>
std::size_t shiftLine(std::string_view line, float keySum, std::span<char> result) {
  return shiftBytes<Shift, findRefused>(line, keySum, result);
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
  const auto rangesBelow =
      std::upper_bound(rangeStarts.begin(), rangeStarts.end(), static_cast<std::size_t>(position)) -
      rangeStarts.begin();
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

std::size_t encryptLinesChecked(std::string_view lines, float keySum, std::span<char> out) {
  return shiftBytes<Raise, true, true>(lines, keySum, out);
}

std::size_t decryptLinesChecked(std::string_view lines, float keySum, std::span<char> out) {
  return shiftBytes<Lower, true, true>(lines, keySum, out);
}

}  // namespace transform
