#include "batch/job_source.h"

#include <cstring>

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

std::size_t JobSource::readBlock(std::span<char> room) {
  if (services_.stopAsked()) throw JobStopped{};
  machine::TransferResult result;
  if (aheadInFlight_) {
    reader_->wait();
    aheadInFlight_ = false;
    result = aheadResult_;
    if (result.error == machine::FileError::none) std::memcpy(room.data(), ahead_->data(), result.bytes);
  } else {
    result = readNow(room);
  }
  if (result.error != machine::FileError::none) {
    if (services_.stopAsked()) throw JobStopped{};
    throw JobReadFailed{result.error};
  }
  if (bytesRead_) bytesRead_->fetch_add(result.bytes, std::memory_order_relaxed);
  // A whole block says more may follow; a file that ended in this one reads no further ahead.
  if (reader_ && files_ && result.bytes == room.size()) {
    ahead_->resize(room.size());
    aheadInFlight_ = true;
    reader_->start([this] { aheadResult_ = files_->read(handle_, {ahead_->data(), ahead_->size()}); });
  }
  return result.bytes;
}

}  // namespace batch
