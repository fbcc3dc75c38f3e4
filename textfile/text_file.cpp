/*
 * Joins the line layers to the system's file calls in both directions. On a reading channel,
 * readLine and atEnd ask the framing, which fetches blocks back through readBlock; on a writing
 * channel, the line writer hands its bytes to store. Both callbacks serve stop requests before the
 * transfer and turn file errors into raised failures, except that a full disk on writing comes
 * back as false. A disk file opened for writing keeps its old contents until the first store or
 * flushBuffer cuts it.
 */
#include "textfile/text_file.h"

#include <algorithm>

#include "runtime/failure.h"
#include "textfile/file_failures.h"

namespace textfile {

namespace {

using runtime::FailureKind;
using runtime::raiseFailure;

constexpr unsigned char endMark = 26;

}  // namespace

TextFile::TextFile(machine::Files& files, const std::function<void()>& serveStopRequests, ChannelMode mode,
                   std::string fullPath, machine::FileHandle handle, bool isPending)
    : files_(files),
      serveStopRequests_(serveStopRequests),
      mode_(mode),
      fullPath_(std::move(fullPath)),
      handle_(handle),
      isPending_(isPending) {
  // Must be settled first: the block size, the end-mark rule and the pending cut below all depend
  // on it.
  isDevice_ = files_.isCharacterDevice(handle);
  // A device is read a byte at a time, and byte 26 from it is data.
  if (mode == ChannelMode::forReading)
    framing_.emplace(static_cast<BlockSource&>(*this), std::span<char>(buffer_.data(), isDevice_ ? 1 : blockBytes),
                     !isDevice_);
  truncatePending_ = mode == ChannelMode::forWriting && !isDevice_;
}

// Here handle_ stays -1 and framing_ stays empty, so readLine and atEnd, which dereference
// framing_ unchecked, must not be called on such a channel.
TextFile::TextFile(machine::Files& files, const std::function<void()>& serveStopRequests, ChannelMode mode,
                   DeviceWord device)
    : files_(files), serveStopRequests_(serveStopRequests), mode_(mode), device_(device) {}

std::span<const char> TextFile::readBlock(std::span<char> room) {
  serveStopRequests_();
  const machine::TransferResult result = files_.read(handle_, room);
  if (result.error != machine::FileError::none) raiseFileFailure(files_, result.error, FileStep::transferring);
  return room.first(result.bytes);
}

std::string_view TextFile::readLine() {
  std::string_view line;
  switch (framing_->readLine(line)) {
    case LineFraming::Outcome::end:
      raiseFailure(FailureKind::inputPastEndOfFile, {{}, std::string(runtime::reasons::emptyFile)});
    case LineFraming::Outcome::tooLong:
      raiseFailure(FailureKind::illegalFunctionCall, {{}, std::string(runtime::reasons::lineTooLong)});
    case LineFraming::Outcome::line: break;
  }
  return line;
}

bool TextFile::atEnd() { return framing_->atEnd(); }

bool TextFile::store(std::string_view bytes, std::vector<char>&) {
  if (isDevice_) return writeToDevice(bytes);
  truncateIfPending();
  serveStopRequests_();
  const machine::TransferResult result = files_.write(handle_, bytes);
  // A full disk is let through here and becomes the false below, as does a short count without an
  // error.
  if (result.error != machine::FileError::none && result.error != machine::FileError::diskFull)
    raiseFileFailure(files_, result.error, FileStep::transferring);
  return result.error != machine::FileError::diskFull && result.bytes == bytes.size();
}

bool TextFile::writeToDevice(std::string_view bytes) {
  // A device takes every byte at once, but not the end mark.
  while (!bytes.empty()) {
    // With no end mark left, find gives npos and the minimum is the whole rest. For "AB", byte 26,
    // "CD" the first run is 2: "AB" is written, 3 bytes are dropped, then "CD" goes out.
    const std::size_t run = std::min(bytes.find(static_cast<char>(endMark)), bytes.size());
    if (run > 0) {
      serveStopRequests_();
      const machine::TransferResult result = files_.write(handle_, bytes.substr(0, run));
      if (result.error != machine::FileError::none && result.error != machine::FileError::diskFull)
        raiseFileFailure(files_, result.error, FileStep::transferring);
      if (result.error == machine::FileError::diskFull || result.bytes < run) return false;
    }
    bytes.remove_prefix(std::min(run + 1, bytes.size()));
  }
  return true;
}

bool TextFile::flushBuffer() {
  // Done whether or not bytes are waiting, so a disk file to which no line was written still ends
  // up empty.
  truncateIfPending();
  return writer_.flush();
}

void TextFile::truncateIfPending() {
  if (!truncatePending_) return;
  truncatePending_ = false;
  if (const machine::FileError error = files_.truncate(handle_); error != machine::FileError::none)
    raiseFileFailure(files_, error, FileStep::transferring);
}

}  // namespace textfile
