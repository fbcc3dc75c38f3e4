#include "textfile/line_framing.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace textfile {

namespace {

constexpr unsigned char nul = 0, lineFeed = 10, carriageReturn = 13, endMark = 26;

// The bytes a line scan stops at; the rest are stored as they are.
constexpr std::array<bool, 256> stopBytes(bool withEndMark) {
  std::array<bool, 256> stops{};
  stops[nul] = stops[lineFeed] = stops[carriageReturn] = true;
  stops[endMark] = withEndMark;
  return stops;
}
constexpr auto fileStops = stopBytes(true);
constexpr auto deviceStops = stopBytes(false);

// Whether any of the 8 bytes of `word` is a control byte (below 32): a
// word without one holds only ordinary line bytes and is skipped at once.
bool holdsControlByte(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highBits = 0x8080808080808080u;
  return ((word - ones * 32) & ~word & highBits) != 0;
}

}  // namespace

LineFraming::LineFraming(BlockSource& source, std::span<char> block, bool endMarkEnds)
    : source_(source), block_(block), endMarkEnds_(endMarkEnds) {}

bool LineFraming::fillBlock() {
  if (!moreToRead_) return false;
  if (index_ < count_) return true;
  index_ = count_ = 0;
  count_ = source_.readBlock(block_);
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
    line_.append(block_.data() + from, room);
    index_ = from + room;
    return false;
  }
  line_.append(block_.data() + from, to - from);
  index_ = to;
  return true;
}

std::size_t LineFraming::scanToStop(std::size_t from) const {
  const auto& stops = endMarkEnds_ ? fileStops : deviceStops;
  std::size_t end = from;
  for (;;) {
    for (std::uint64_t word; end + sizeof word <= count_; end += sizeof word) {
      std::memcpy(&word, block_.data() + end, sizeof word);
      if (holdsControlByte(word)) break;
    }
    // Within the word that held a control byte, find whether it stops the line.
    const std::size_t wordEnd = std::min(end + sizeof(std::uint64_t), count_);
    while (end < wordEnd && !stops[static_cast<unsigned char>(block_[end])]) ++end;
    if (end < wordEnd || end == count_) return end;
  }
}

bool LineFraming::lineInBlock(std::string_view& line) {
  const std::size_t end = scanToStop(index_);
  if (end + 1 >= count_ || block_[end] != static_cast<char>(carriageReturn)) return false;
  line = std::string_view(block_.data() + index_, end - index_);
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
