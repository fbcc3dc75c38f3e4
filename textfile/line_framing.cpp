#include "textfile/line_framing.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace textfile {

namespace {

constexpr unsigned char nul = 0, lineFeed = 10, carriageReturn = 13, endMark = 26;


// Sixteen bytes at a time, as the vector unit of every target takes them.
constexpr std::size_t laneCount = 16;
using Lanes = unsigned char __attribute__((vector_size(laneCount)));

// The index of the first of the sixteen bytes at `bytes` that is NUL, LF,
// CR or `stopMark`, or 16 when none is.
std::size_t firstStopInLanes(const char* bytes, unsigned char stopMark) {
  Lanes lanes;
  std::memcpy(&lanes, bytes, laneCount);
  const Lanes stops = static_cast<Lanes>((lanes == nul) | (lanes == lineFeed) | (lanes == carriageReturn) |
                                         (lanes == stopMark));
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

}  // namespace

LineFraming::LineFraming(BlockSource& source, std::span<char> block, bool endMarkEnds)
    : source_(source), room_(block), endMarkEnds_(endMarkEnds) {}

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
  std::size_t end = from;
  for (; end + laneCount <= count_; end += laneCount)
    if (const std::size_t lane = firstStopInLanes(block_ + end, stopMark); lane < laneCount) return end + lane;
  for (; end < count_; ++end) {
    const auto byte = static_cast<unsigned char>(block_[end]);
    if (byte == nul || byte == lineFeed || byte == carriageReturn || byte == stopMark) return end;
  }
  return end;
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
      case endMark:
        moreToRead_ = false;
        return Outcome::line;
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
