#include "batch/job_source.h"

namespace batch {

JobSource::~JobSource() {
  if (aheadInFlight_) reader_->wait();
}

machine::TransferResult JobSource::readNow(std::span<char> room) {
  if (files_) return files_->read(handle_, room);
  const std::ptrdiff_t got = services_.readInput(room);
  if (got >= 0) return {static_cast<std::size_t>(got)};
  return {0, machine::FileError::ioError};
}

std::span<const char> JobSource::readBlock(std::span<char> room) {
  if (services_.stopAsked()) throw JobStopped{};
  machine::TransferResult result;
  std::span<char> block = room;
  if (aheadInFlight_) {
    reader_->wait();
    aheadInFlight_ = false;
    result = aheadResult_;
    block = aheadTarget_;
  } else {
    result = readNow(room);
  }
  if (result.error != machine::FileError::none) {
    if (services_.stopAsked()) throw JobStopped{};
    throw JobReadFailed{result.error};
  }
  if (bytesRead_) bytesRead_->fetch_add(result.bytes, std::memory_order_relaxed);
  // A whole block says more may follow (a file that ended in this one reads
  // no further ahead); it goes into the buffer the framing is done with.
  if (reader_ && files_ && result.bytes == block.size()) {
    if (ahead_->size() < room.size()) ahead_->resize(room.size());
    const std::span<char> spare(ahead_->data(), room.size());
    aheadTarget_ = block.data() == room.data() ? spare : room;
    aheadInFlight_ = true;
    reader_->start([this] { aheadResult_ = files_->read(handle_, aheadTarget_); });
  }
  return block.first(result.bytes);
}

}  // namespace batch
