#include "batch/job_source.h"

namespace batch {

std::size_t JobSource::readBlock(std::span<char> room) {
  if (services_.stopAsked()) throw JobStopped{};
  std::size_t count = 0;
  if (files_) {
    const machine::TransferResult result = files_->read(handle_, room);
    if (result.error != machine::FileError::none) throw JobReadFailed{result.error};
    count = result.bytes;
  } else {
    const std::ptrdiff_t got = services_.readInput(room);
    if (got < 0) {
      if (services_.stopAsked()) throw JobStopped{};
      throw JobReadFailed{machine::FileError::ioError};
    }
    count = static_cast<std::size_t>(got);
  }
  if (bytesRead_) bytesRead_->fetch_add(count, std::memory_order_relaxed);
  return count;
}

}  // namespace batch
