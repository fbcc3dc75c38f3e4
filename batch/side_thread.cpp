#include "batch/side_thread.h"

#include <system_error>

namespace batch {

SideThread::~SideThread() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void SideThread::start(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !busy_; });
  if (!thread_.joinable()) {
    try {
      if (starter_) thread_ = starter_([this] { run(); });
    } catch (const std::system_error&) {
    }
    if (!thread_.joinable()) {
      lock.unlock();
      task();
      return;
    }
  }
  task_ = std::move(task);
  busy_ = true;
  lock.unlock();
  changed_.notify_all();
}

void SideThread::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !busy_; });
}

void SideThread::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return busy_ || ending_; });
    if (!busy_) return;
    lock.unlock();
    task_();
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace batch
