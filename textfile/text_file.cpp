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

constexpr unsigned char lineFeed = 10, carriageReturn = 13, endMark = 26;

}  // namespace

TextFile::TextFile(machine::Files& files, const std::function<void()>& betweenBlocks, ChannelMode mode,
                   std::string fullPath, machine::FileHandle handle, bool isPending)
    : files_(files),
      betweenBlocks_(betweenBlocks),
      mode_(mode), fullPath_(std::move(fullPath)), handle_(handle), isPending_(isPending) {
  isDevice_ = files_.isCharacterDevice(handle);
  // A device is read a byte at a time, and byte 26 from it is data.
  if (mode == ChannelMode::forReading)
    framing_.emplace(static_cast<BlockSource&>(*this), std::span<char>(buffer_.data(), isDevice_ ? 1 : blockBytes), !isDevice_);
  truncatePending_ = mode == ChannelMode::forWriting && !isDevice_;
}

TextFile::TextFile(machine::Files& files, const std::function<void()>& betweenBlocks, ChannelMode mode,
                   DeviceWord device)
    : files_(files), betweenBlocks_(betweenBlocks), mode_(mode), device_(device) {}

std::span<const char> TextFile::readBlock(std::span<char> room) {
  betweenBlocks_();
  const machine::TransferResult result = files_.read(handle_, room);
  if (result.error != machine::FileError::none) raiseFileFailure(files_, result.error, FileStep::transferring);
  return room.first(result.bytes);
}

std::string_view TextFile::readLine() {
  std::string_view line;
  switch (framing_->readLine(line)) {
    case LineFraming::Outcome::end:
      raiseFailure(FailureKind::inputPastEndOfFile, {{}, "the file is empty"});
    case LineFraming::Outcome::tooLong:
      raiseFailure(FailureKind::illegalFunctionCall, {{}, "a line longer than 32766 characters"});
    case LineFraming::Outcome::line:
      break;
  }
  return line;
}

bool TextFile::atEnd() { return framing_->atEnd(); }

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
