/*
 * Copies each block and writes it on a second thread, one at a time: hand() sets busy_, run()
 * clears it after the write, and a failure stays until drain() reports and clears it.
 */
#include "batch/write_behind.h"

#include <cstring>

namespace batch {

WriteBehind::~WriteBehind() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool WriteBehind::hand(std::string_view bytes, const Write& write) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !busy_; });
  if (failed_) return false;
  if (block_.size() < bytes.size()) block_.resize(bytes.size());
  std::memcpy(block_.data(), bytes.data(), bytes.size());
  blockBytes_ = bytes.size();
  // Only the pointer is kept, so `write` must live until the next hand() or drain() has returned.
  write_ = &write;
  busy_ = true;
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  lock.unlock();
  changed_.notify_all();
  return true;
}

bool WriteBehind::drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !busy_; });
  const bool wrote = !failed_;
  failed_ = false;
  return wrote;
}

void WriteBehind::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return busy_ || ending_; });
    if (!busy_) return;
    const Write& write = *write_;
    // The write runs unlocked; busy_ keeps hand() off the block meanwhile.
    lock.unlock();
    const bool wrote = write({block_.data(), blockBytes_});
    lock.lock();
    if (!wrote) failed_ = true;
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace batch
