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
  if (result.error != machine::FileError::none) raiseFileFailure(files_, result.error, FileStep::transferring);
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
    raiseFailure(FailureKind::illegalFunctionCall, {{}, "a line longer than 32766 characters"});
  }
  line_.append(buffer_.data() + from, to - from);
  bufferIndex_ = to;
}

std::size_t TextFile::scanToStop(std::size_t from) const {
  const auto& stops = isDevice_ ? deviceStops : diskStops;
  std::size_t end = from;
  for (;;) {
    for (std::uint64_t word; end + sizeof word <= bufferCount_; end += sizeof word) {
      std::memcpy(&word, buffer_.data() + end, sizeof word);
      if (holdsControlByte(word)) break;
    }
    // Within the word that held a control byte, find whether it stops the line.
    const std::size_t wordEnd = std::min(end + sizeof(std::uint64_t), bufferCount_);
    while (end < wordEnd && !stops[static_cast<unsigned char>(buffer_[end])]) ++end;
    if (end < wordEnd || end == bufferCount_) return end;
  }
}

std::optional<std::string_view> TextFile::lineInBlock() {
  const std::size_t end = scanToStop(bufferIndex_);
  if (end + 1 >= bufferCount_ || buffer_[end] != static_cast<char>(carriageReturn)) return std::nullopt;
  const std::string_view line(buffer_.data() + bufferIndex_, end - bufferIndex_);
  bufferIndex_ = end + 1;
  if (buffer_[bufferIndex_] == static_cast<char>(lineFeed)) ++bufferIndex_;
  return line;
}

std::string_view TextFile::readLine() {
  if (readByte() < 0) raiseFailure(FailureKind::inputPastEndOfFile, {{}, "the file is empty"});
  unreadByte();
  if (const std::optional<std::string_view> line = lineInBlock()) return *line;
  line_.clear();
  bool afterLineFeed = false;  // the byte read just before was LF
  while (fillBuffer()) {
    const std::size_t end = scanToStop(bufferIndex_);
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

bool TextFile::writeLine(std::string_view text) {
  const std::span<char> room = lineRoom(text.size());
  std::memcpy(room.data(), text.data(), text.size());
  return commitLine();
}

std::span<char> TextFile::lineRoom(std::size_t sizeBytes) {
  const std::size_t start = isDevice_ ? 0 : bufferIndex_;  // a device takes each line at once
  const std::size_t needed = start + sizeBytes + 2;
  if (waiting_.size() < needed) waiting_.resize(needed);
  roomBytes_ = sizeBytes;
  return {waiting_.data() + start, sizeBytes};
}

bool TextFile::commitLine() {
  const std::size_t start = isDevice_ ? 0 : bufferIndex_;
  const std::size_t total = start + roomBytes_ + 2;
  waiting_[total - 2] = static_cast<char>(carriageReturn);
  waiting_[total - 1] = static_cast<char>(lineFeed);
  roomBytes_ = 0;
  if (isDevice_) return writeToDevice({waiting_.data(), total});
  bufferIndex_ = total;
  // A full block is sent when another byte follows it, as a byte at a time would.
  const std::size_t fullBlocksBytes = (total - 1) / blockBytes * blockBytes;
  return fullBlocksBytes == 0 || sendWaiting(fullBlocksBytes);
}

bool TextFile::writeToDevice(std::string_view bytes) {
  // A device takes every byte at once, but not the end mark.
  while (!bytes.empty()) {
    const std::size_t run = std::min(bytes.find(static_cast<char>(endMark)), bytes.size());
    if (run > 0) {
      betweenBlocks_();
      const machine::TransferResult result = files_.write(handle_, bytes.substr(0, run));
      if (result.error != machine::FileError::none && result.error != machine::FileError::diskFull)
        raiseFileFailure(files_, result.error, FileStep::transferring);
      if (result.error == machine::FileError::diskFull || result.bytes < run) return false;
    }
    bytes.remove_prefix(std::min(run + 1, bytes.size()));
  }
  return true;
}

bool TextFile::flushBuffer() { return sendWaiting(bufferIndex_); }

bool TextFile::sendWaiting(std::size_t count) {
  if (truncatePending_) {
    truncatePending_ = false;
    if (const machine::FileError error = files_.truncate(handle_); error != machine::FileError::none)
      raiseFileFailure(files_, error, FileStep::transferring);
  }
  if (count == 0) return true;
  betweenBlocks_();
  const machine::TransferResult result = files_.write(handle_, {waiting_.data(), count});
  if (result.error != machine::FileError::none && result.error != machine::FileError::diskFull)
    raiseFileFailure(files_, result.error, FileStep::transferring);
  if (result.error == machine::FileError::diskFull || result.bytes < count) return false;
  std::memmove(waiting_.data(), waiting_.data() + count, bufferIndex_ - count);
  bufferIndex_ -= count;
  return true;
}

}  // namespace textfile
