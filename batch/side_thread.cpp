/*
 * Passes tasks from a worker to one thread: start() queues and counts them, run() takes them in
 * order and counts them down, all under one mutex.
 */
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
  changed_.wait(lock, [&] { return inFlight_ < depth; });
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
  queued_.push_back(std::move(task));
  ++inFlight_;
  lock.unlock();
  changed_.notify_all();
}

void SideThread::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return inFlight_ == 0; });
}

void SideThread::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !queued_.empty() || ending_; });
    // The queue is looked at before the ending, so tasks still queued at destruction run first.
    if (queued_.empty()) return;
    std::function<void()> task = std::move(queued_.front());
    queued_.pop_front();
    lock.unlock();
    task();
    lock.lock();
    // Counted down only after the task returns: one running and one queued fill a depth of 2.
    --inFlight_;
    changed_.notify_all();
  }
}

}  // namespace batch
