#include "textfile/line_framing.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace textfile {

namespace {

constexpr unsigned char nul = 0, lineFeed = 10, carriageReturn = 13, endMark = 26;

// Sixteen bytes at a time, as the vector unit of every target takes them.
constexpr std::size_t laneCount = 16;
using Lanes = unsigned char __attribute__((vector_size(laneCount)));

bool isStop(unsigned char byte, unsigned char stopMark) {
  return byte == nul || byte == lineFeed || byte == carriageReturn || byte == stopMark;
}

// The index of the first of the sixteen bytes at `bytes` that is NUL, LF,
// CR or `stopMark`, or 16 when none is.
std::size_t firstStopInLanes(const char* bytes, unsigned char stopMark) {
  Lanes lanes;
  std::memcpy(&lanes, bytes, laneCount);
  const Lanes stops =
      static_cast<Lanes>((lanes == nul) | (lanes == lineFeed) | (lanes == carriageReturn) | (lanes == stopMark));
  std::uint64_t halves[2];
  std::memcpy(halves, &stops, sizeof halves);
  for (std::size_t half = 0; half < 2; ++half) {
    if (halves[half] == 0) continue;
    const int bit = std::endian::native == std::endian::little ? std::countr_zero(halves[half])
                                                               : std::countl_zero(halves[half]);
    return half * 8 + static_cast<std::size_t>(bit) / 8;
  }
  return laneCount;
}

// The index of the first stop in bytes [from, count), or `count`.
std::size_t scanPortable(const char* bytes, std::size_t from, std::size_t count, unsigned char stopMark) {
  for (; from + laneCount <= count; from += laneCount)
    if (const std::size_t lane = firstStopInLanes(bytes + from, stopMark); lane < laneCount) return from + lane;
  for (; from < count; ++from)
    if (isStop(static_cast<unsigned char>(bytes[from]), stopMark)) return from;
  return count;
}

// The stops among up to 64 bytes, a bit for each byte (bit 0 the first):
// the CRs, the LFs, and the others (NUL, the stop mark); none past the bytes.
struct Stops {
  std::uint64_t carriageReturns = 0, lineFeeds = 0, others = 0;
};

// Bits 0 to `lanes` - 1.
std::uint64_t firstLanes(std::size_t lanes) {
  return lanes >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << lanes) - 1;
}

// The sixteen lanes of `marks`, each 0 or 0xff, as sixteen bits.
std::uint64_t laneBits(Lanes marks) {
  std::uint64_t halves[2];
  std::memcpy(halves, &marks, sizeof halves);
  std::uint64_t bits = 0;
  for (std::size_t half = 0; half < 2; ++half) {
    std::uint64_t lanes = halves[half];
    if constexpr (std::endian::native == std::endian::big) lanes = __builtin_bswap64(lanes);
    // The multiply gathers one bit of each byte, the first byte's lowest, into the top byte.
    bits |= ((lanes & 0x0101010101010101u) * 0x0102040810204080u >> 56) << (8 * half);
  }
  return bits;
}

// The stops of up to 64 bytes, sixteen at a time.
Stops stopsPortable(const char* bytes, std::size_t count, unsigned char stopMark) {
  char whole[64] = {};  // a short last part, copied
  if (count < 64) bytes = static_cast<const char*>(std::memcpy(whole, bytes, count));
  Stops stops;
  for (std::size_t step = 0; step < 64; step += laneCount) {
    Lanes lanes;
    std::memcpy(&lanes, bytes + step, laneCount);
    stops.carriageReturns |= laneBits(static_cast<Lanes>(lanes == carriageReturn)) << step;
    stops.lineFeeds |= laneBits(static_cast<Lanes>(lanes == lineFeed)) << step;
    stops.others |= laneBits(static_cast<Lanes>((lanes == nul) | (lanes == stopMark))) << step;
  }
  const std::uint64_t inBytes = firstLanes(count);
  return {stops.carriageReturns & inBytes, stops.lineFeeds & inBytes, stops.others & inBytes};
}

// The end of the run of plain lines from `from` on (see readLineRun), found
// 64 bytes at a time from the bits of their stops, with no step waiting for
// the line before: a line that is plain ends at an LF right after a CR, and
// the run ends before the first other stop, or LF, or byte after a CR that
// is no LF. Its lines are counted in `lineCount`.
template <Stops (*stopsOf)(const char*, std::size_t, unsigned char)>
[[gnu::always_inline]] inline std::size_t runEnd(const char* bytes, std::size_t from, std::size_t count,
                                                 unsigned char stopMark, std::size_t mostBytes,
                                                 std::size_t& lineCount) {
  std::size_t end = from;            // after the last line of the run
  std::size_t lineStart = from;      // where the line being read began
  bool afterCarriageReturn = false;  // the byte before the step is a CR
  lineCount = 0;
  for (std::size_t step = from; step < count && step < from + mostBytes && step - lineStart <= maxLineBytes + 1;
       step += 64) {
    const Stops stops = stopsOf(bytes + step, std::min<std::size_t>(count - step, 64), stopMark);
    const std::uint64_t afterCarriageReturns = stops.carriageReturns << 1 | (afterCarriageReturn ? 1 : 0);
    const std::uint64_t wrong = stops.others | (stops.lineFeeds ^ afterCarriageReturns);
    const auto firstWrong = static_cast<std::size_t>(std::countr_zero(wrong));  // 64 for none
    std::uint64_t ends = stops.lineFeeds & firstLanes(firstWrong);
    if (ends != 0) {
      // Only the step's first line can be too long, or begin before it.
      if (step + static_cast<std::size_t>(std::countr_zero(ends)) - 1 - lineStart > maxLineBytes) break;
      const bool pastMost = step + 64 > from + mostBytes;
      if (pastMost) ends &= firstLanes(from + mostBytes > step ? from + mostBytes - step : 0);
      lineCount += static_cast<std::size_t>(std::popcount(ends));
      if (ends != 0) end = lineStart = step + 64 - static_cast<std::size_t>(std::countl_zero(ends));
      if (pastMost) break;
    }
    if (firstWrong < 64) break;
    afterCarriageReturn = stops.carriageReturns >> 63;
  }
  return end;
}

std::size_t runEndPortable(const char* bytes, std::size_t from, std::size_t count, unsigned char stopMark,
                           std::size_t mostBytes, std::size_t& lineCount) {
  return runEnd<stopsPortable>(bytes, from, count, stopMark, mostBytes, lineCount);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same 32 bytes a step, the last part the portable way.
__attribute__((target("avx2,bmi"))) std::size_t scanAvx2(const char* bytes, std::size_t from, std::size_t count,
                                                         unsigned char stopMark) {
  const __m256i lineFeeds = _mm256_set1_epi8(lineFeed), carriageReturns = _mm256_set1_epi8(carriageReturn);
  const __m256i marks = _mm256_set1_epi8(static_cast<char>(stopMark));
  for (; from + 32 <= count; from += 32) {
    const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + from));
    const __m256i stops = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(lanes, _mm256_setzero_si256()), _mm256_cmpeq_epi8(lanes, lineFeeds)),
        _mm256_or_si256(_mm256_cmpeq_epi8(lanes, carriageReturns), _mm256_cmpeq_epi8(lanes, marks)));
    if (const auto found = static_cast<std::uint32_t>(_mm256_movemask_epi8(stops)); found != 0)
      return from + _tzcnt_u32(found);
  }
  return scanPortable(bytes, from, count, stopMark);
}

// 64 bytes a step, the lanes past the block masked off (a masked load never faults on them).
__attribute__((target("avx512bw,avx512vl,bmi,bmi2"))) std::size_t scanAvx512(const char* bytes, std::size_t from,
                                                                             std::size_t count,
                                                                             unsigned char stopMark) {
  const __m512i lineFeeds = _mm512_set1_epi8(lineFeed), carriageReturns = _mm512_set1_epi8(carriageReturn);
  const __m512i marks = _mm512_set1_epi8(static_cast<char>(stopMark));
  for (; from < count; from += 64) {
    const __mmask64 inBlock = count - from >= 64 ? ~__mmask64{0} : _bzhi_u64(~std::uint64_t{0}, count - from);
    const __m512i lanes = _mm512_maskz_loadu_epi8(inBlock, bytes + from);
    const __mmask64 stops = _mm512_mask_cmpeq_epi8_mask(inBlock, lanes, _mm512_setzero_si512()) |
                            _mm512_mask_cmpeq_epi8_mask(inBlock, lanes, lineFeeds) |
                            _mm512_mask_cmpeq_epi8_mask(inBlock, lanes, carriageReturns) |
                            _mm512_mask_cmpeq_epi8_mask(inBlock, lanes, marks);
    if (stops != 0) return from + _tzcnt_u64(stops);
  }
  return count;
}

// The stops of up to 64 bytes, 32 at a time.
__attribute__((target("avx2,bmi"))) Stops stopsAvx2(const char* bytes, std::size_t count, unsigned char stopMark) {
  char whole[64] = {};  // a short last part, copied
  if (count < 64) bytes = static_cast<const char*>(std::memcpy(whole, bytes, count));
  Stops stops;
  for (std::size_t step = 0; step < 64; step += 32) {
    const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + step));
    const __m256i others = _mm256_or_si256(_mm256_cmpeq_epi8(lanes, _mm256_setzero_si256()),
                                           _mm256_cmpeq_epi8(lanes, _mm256_set1_epi8(static_cast<char>(stopMark))));
    stops.carriageReturns |= std::uint64_t{static_cast<std::uint32_t>(
                                 _mm256_movemask_epi8(_mm256_cmpeq_epi8(lanes, _mm256_set1_epi8(carriageReturn))))}
                             << step;
    stops.lineFeeds |= std::uint64_t{static_cast<std::uint32_t>(
                           _mm256_movemask_epi8(_mm256_cmpeq_epi8(lanes, _mm256_set1_epi8(lineFeed))))}
                       << step;
    stops.others |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(others))} << step;
  }
  const std::uint64_t inBytes = firstLanes(count);
  return {stops.carriageReturns & inBytes, stops.lineFeeds & inBytes, stops.others & inBytes};
}

__attribute__((target("avx2,bmi"))) std::size_t runEndAvx2(const char* bytes, std::size_t from, std::size_t count,
                                                           unsigned char stopMark, std::size_t mostBytes,
                                                           std::size_t& lineCount) {
  return runEnd<stopsAvx2>(bytes, from, count, stopMark, mostBytes, lineCount);
}

// The stops of up to 64 bytes in one step, the lanes past them masked off.
__attribute__((target("avx512bw,avx512vl,bmi,bmi2"))) Stops stopsAvx512(const char* bytes, std::size_t count,
                                                                        unsigned char stopMark) {
  const __mmask64 inBytes = count >= 64 ? ~__mmask64{0} : _bzhi_u64(~std::uint64_t{0}, count);
  const __m512i lanes = _mm512_maskz_loadu_epi8(inBytes, bytes);
  return {_mm512_mask_cmpeq_epi8_mask(inBytes, lanes, _mm512_set1_epi8(carriageReturn)),
          _mm512_mask_cmpeq_epi8_mask(inBytes, lanes, _mm512_set1_epi8(lineFeed)),
          _mm512_mask_cmpeq_epi8_mask(inBytes, lanes, _mm512_setzero_si512()) |
              _mm512_mask_cmpeq_epi8_mask(inBytes, lanes, _mm512_set1_epi8(static_cast<char>(stopMark)))};
}

__attribute__((target("avx512bw,avx512vl,bmi,bmi2"))) std::size_t runEndAvx512(const char* bytes, std::size_t from,
                                                                               std::size_t count,
                                                                               unsigned char stopMark,
                                                                               std::size_t mostBytes,
                                                                               std::size_t& lineCount) {
  return runEnd<stopsAvx512>(bytes, from, count, stopMark, mostBytes, lineCount);
}
#endif

}  // namespace

LineFraming::LineFraming(BlockSource& source, std::span<char> block, bool endMarkEnds)
    : source_(source), room_(block), endMarkEnds_(endMarkEnds), vectorUnit_(runtime::vectorUnit()) {}

bool LineFraming::fillBlock() {
  if (!moreToRead_) return false;
  if (index_ < count_) return true;
  index_ = count_ = 0;
  const std::span<const char> bytes = source_.readBlock(room_);
  block_ = bytes.data();
  count_ = bytes.size();
  if (count_ == 0) moreToRead_ = false;
  return moreToRead_;
}

int LineFraming::readByte() {
  if (!fillBlock()) return -1;
  const auto byte = static_cast<unsigned char>(block_[index_]);
  if (byte == endMark && endMarkEnds_) {
    // The end mark stays where it is: nothing from it on is ever delivered.
    moreToRead_ = false;
    return -1;
  }
  ++index_;
  return byte;
}

bool LineFraming::storeBytes(std::size_t from, std::size_t to) {
  const std::size_t room = maxLineBytes - line_.size();
  if (to - from > room) {
    line_.append(block_ + from, room);
    index_ = from + room;
    return false;
  }
  line_.append(block_ + from, to - from);
  index_ = to;
  return true;
}

std::size_t LineFraming::scanToStop(std::size_t from) const {
  // A device has no end mark: NUL, a stop anyway, stands in its place.
  const unsigned char stopMark = endMarkEnds_ ? endMark : nul;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  switch (vectorUnit_) {
    case runtime::VectorUnit::avx512: return scanAvx512(block_, from, count_, stopMark);
    case runtime::VectorUnit::avx2: return scanAvx2(block_, from, count_, stopMark);
    case runtime::VectorUnit::portable: break;
  }
#endif
  return scanPortable(block_, from, count_, stopMark);
}

bool LineFraming::lineInBlock(std::string_view& line) {
  const std::size_t end = scanToStop(index_);
  // A line past the limit goes the long way, which refuses it.
  if (end + 1 >= count_ || block_[end] != static_cast<char>(carriageReturn) || end - index_ > maxLineBytes)
    return false;
  line = std::string_view(block_ + index_, end - index_);
  index_ = end + 1;
  if (block_[index_] == static_cast<char>(lineFeed)) ++index_;
  return true;
}

std::string_view LineFraming::readLineRun(std::size_t mostBytes, std::size_t& lineCount) {
  lineCount = 0;
  if (!moreToRead_) return {};
  const unsigned char stopMark = endMarkEnds_ ? endMark : nul;
  const std::size_t start = index_;
  switch (vectorUnit_) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    case runtime::VectorUnit::avx512:
      index_ = runEndAvx512(block_, start, count_, stopMark, mostBytes, lineCount);
      break;
    case runtime::VectorUnit::avx2: index_ = runEndAvx2(block_, start, count_, stopMark, mostBytes, lineCount); break;
#endif
    default: index_ = runEndPortable(block_, start, count_, stopMark, mostBytes, lineCount);
  }
  return {block_ + start, index_ - start};
}

LineFraming::Outcome LineFraming::readLine(std::string_view& line) {
  if (readByte() < 0) return Outcome::end;
  unreadByte();
  if (lineInBlock(line)) return Outcome::line;
  const Outcome outcome = readAcrossBlocks();
  line = line_;
  return outcome;
}

LineFraming::Outcome LineFraming::readAcrossBlocks() {
  line_.clear();
  bool afterLineFeed = false;  // the byte read just before was LF
  while (fillBlock()) {
    const std::size_t end = scanToStop(index_);
    if (end > index_) {
      if (!storeBytes(index_, end)) return Outcome::tooLong;
      afterLineFeed = false;
    }
    if (end == count_) continue;
    switch (static_cast<unsigned char>(block_[end])) {
      case endMark: moreToRead_ = false; return Outcome::line;
      case nul:
        ++index_;
        afterLineFeed = false;
        break;
      case lineFeed:
        if (!storeBytes(end, end + 1)) return Outcome::tooLong;
        afterLineFeed = true;
        break;
      default:  // carriageReturn
        if (afterLineFeed) {
          if (!storeBytes(end, end + 1)) return Outcome::tooLong;
          afterLineFeed = false;
          break;
        }
        ++index_;
        if (const int next = readByte(); next >= 0 && next != lineFeed) unreadByte();
        return Outcome::line;
    }
  }
  return Outcome::line;
}

bool LineFraming::atEnd() {
  if (readByte() < 0) return true;
  unreadByte();
  return false;
}

}  // namespace textfile
