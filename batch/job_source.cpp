#include "batch/job_source.h"

namespace batch {

std::span<const char> JobSource::readBlock(std::span<char> room) {
  if (services_.stopAsked()) throw JobStopped{};
  machine::TransferResult result;
  if (files_) {
    result = files_->read(handle_, room);
  } else if (const std::ptrdiff_t got = services_.readInput(room); got >= 0) {
    result = {static_cast<std::size_t>(got)};
  } else {
    result = {0, machine::FileError::ioError};
  }
  if (result.error != machine::FileError::none) {
    if (services_.stopAsked()) throw JobStopped{};
    throw JobReadFailed{result.error};
  }
  if (bytesRead_) bytesRead_->fetch_add(result.bytes, std::memory_order_relaxed);
  return room.first(result.bytes);
}

}  // namespace batch
