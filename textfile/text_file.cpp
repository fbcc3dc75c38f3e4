#include "textfile/text_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/failure.h"
#include "textfile/file_failures.h"

namespace textfile {

namespace {

using runtime::FailureKind;
using runtime::raiseFailure;

constexpr unsigned char nul = 0, lineFeed = 10, carriageReturn = 13, endMark = 26;

// The bytes a line scan stops at; the rest are stored as they are.
constexpr std::array<bool, 256> stopBytes(bool withEndMark) {
  std::array<bool, 256> stops{};
  stops[nul] = stops[lineFeed] = stops[carriageReturn] = true;
  stops[endMark] = withEndMark;
  return stops;
}
constexpr auto diskStops = stopBytes(true);
constexpr auto deviceStops = stopBytes(false);

// Whether any of the 8 bytes of `word` is a control byte (below 32): a
// word without one holds only ordinary line bytes and is skipped at once.
bool holdsControlByte(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highBits = 0x8080808080808080u;
  return ((word - ones * 32) & ~word & highBits) != 0;
}

}  // namespace

TextFile::TextFile(machine::Files& files, const std::function<void()>& betweenBlocks, ChannelMode mode,
                   std::string fullPath, machine::FileHandle handle, bool isPending)
    : files_(files),
      betweenBlocks_(betweenBlocks),
      mode_(mode), fullPath_(std::move(fullPath)), handle_(handle), isPending_(isPending) {
  isDevice_ = files_.isCharacterDevice(handle);
  if (isDevice_) bufferCapacity_ = 1;
  moreToRead_ = mode == ChannelMode::forReading;
  truncatePending_ = mode == ChannelMode::forWriting && !isDevice_;
}

TextFile::TextFile(machine::Files& files, const std::function<void()>& betweenBlocks, ChannelMode mode,
                   DeviceWord device)
    : files_(files), betweenBlocks_(betweenBlocks), mode_(mode), device_(device) {}

bool TextFile::fillBuffer() {
  if (!moreToRead_) return false;
  if (bufferIndex_ < bufferCount_) return true;
  betweenBlocks_();
  const machine::TransferResult result = files_.read(handle_, {buffer_.data(), bufferCapacity_});
  if (result.error != machine::FileError::none) raiseFailure(failureFor(result.error, FileStep::transferring));
  bufferIndex_ = 0;
  bufferCount_ = result.bytes;
  if (bufferCount_ == 0) moreToRead_ = false;
  return moreToRead_;
}

int TextFile::readByte() {
  if (!fillBuffer()) return -1;
  const auto byte = static_cast<unsigned char>(buffer_[bufferIndex_]);
  if (byte == endMark && !isDevice_) {
    // The end mark stays where it is: nothing from it on is ever delivered.
    moreToRead_ = false;
    return -1;
  }
  ++bufferIndex_;
  return byte;
}

void TextFile::storeBytes(std::size_t from, std::size_t to) {
  const std::size_t room = maxLineBytes - line_.size();
  if (to - from > room) {
    line_.append(buffer_.data() + from, room);
    bufferIndex_ = from + room;
    raiseFailure(FailureKind::illegalFunctionCall);
  }
  line_.append(buffer_.data() + from, to - from);
  bufferIndex_ = to;
}

std::string TextFile::readLine() {
  if (readByte() < 0) raiseFailure(FailureKind::inputPastEndOfFile);
  unreadByte();
  line_.clear();
  const auto& stops = isDevice_ ? deviceStops : diskStops;
  bool afterLineFeed = false;  // the byte read just before was LF
  while (fillBuffer()) {
    std::size_t end = bufferIndex_;
    for (;;) {
      for (std::uint64_t word; end + sizeof word <= bufferCount_; end += sizeof word) {
        std::memcpy(&word, buffer_.data() + end, sizeof word);
        if (holdsControlByte(word)) break;
      }
      // Within the word that held a control byte, find whether it stops the line.
      const std::size_t wordEnd = std::min(end + sizeof(std::uint64_t), bufferCount_);
      while (end < wordEnd && !stops[static_cast<unsigned char>(buffer_[end])]) ++end;
      if (end < wordEnd || end == bufferCount_) break;
    }
    if (end > bufferIndex_) {
      storeBytes(bufferIndex_, end);
      afterLineFeed = false;
    }
    if (end == bufferCount_) continue;
    switch (static_cast<unsigned char>(buffer_[end])) {
      case endMark:
        moreToRead_ = false;
        return line_;
      case nul:
        ++bufferIndex_;
        afterLineFeed = false;
        break;
      case lineFeed:
        storeBytes(end, end + 1);
        afterLineFeed = true;
        break;
      default:  // carriageReturn
        if (afterLineFeed) {
          storeBytes(end, end + 1);
          afterLineFeed = false;
          break;
        }
        ++bufferIndex_;
        if (const int next = readByte(); next >= 0 && next != lineFeed) unreadByte();
        return line_;
    }
  }
  return line_;
}

bool TextFile::atEnd() {
  if (readByte() < 0) return true;
  unreadByte();
  return false;
}

bool TextFile::writeLine(std::string_view text) { return writeBytes(text) && writeBytes("\r\n"); }

bool TextFile::writeBytes(std::string_view bytes) {
  if (isDevice_) return writeToDevice(bytes);
  while (!bytes.empty()) {
    if (bufferIndex_ == bufferCapacity_ && !flushBuffer()) return false;
    const std::size_t count = std::min(bufferCapacity_ - bufferIndex_, bytes.size());
    std::memcpy(buffer_.data() + bufferIndex_, bytes.data(), count);
    bufferIndex_ += count;
    bytes.remove_prefix(count);
  }
  return true;
}

bool TextFile::writeToDevice(std::string_view bytes) {
  // A device takes every byte at once, but not the end mark.
  while (!bytes.empty()) {
    const std::size_t run = std::min(bytes.find(static_cast<char>(endMark)), bytes.size());
    if (run > 0) {
      betweenBlocks_();
      const machine::TransferResult result = files_.write(handle_, bytes.substr(0, run));
      if (result.error != machine::FileError::none && result.error != machine::FileError::diskFull)
        raiseFailure(failureFor(result.error, FileStep::transferring));
      if (result.error == machine::FileError::diskFull || result.bytes < run) return false;
    }
    bytes.remove_prefix(std::min(run + 1, bytes.size()));
  }
  return true;
}

bool TextFile::flushBuffer() {
  if (truncatePending_) {
    truncatePending_ = false;
    if (const machine::FileError error = files_.truncate(handle_); error != machine::FileError::none)
      raiseFailure(failureFor(error, FileStep::transferring));
  }
  if (bufferIndex_ == 0) return true;
  betweenBlocks_();
  const machine::TransferResult result = files_.write(handle_, {buffer_.data(), bufferIndex_});
  if (result.error != machine::FileError::none && result.error != machine::FileError::diskFull)
    raiseFailure(failureFor(result.error, FileStep::transferring));
  if (result.error == machine::FileError::diskFull || result.bytes < bufferIndex_) return false;
  bufferIndex_ = 0;
  return true;
}

}  // namespace textfile
