#pragma once
// A thread beside a worker that runs its tasks in order, up to `depth` in
// flight at once: the blocks written behind while the next one is made.
// With a second block queued, the thread goes from one to the next without
// waiting to be woken, and the worker only waits where the thread is
// behind by `depth` blocks. Started at its first task (a file of one block
// never needs it) and kept from file to file. Without a starter (no
// processor to spare for it), or where no thread can be had, each task runs
// at once on the worker's.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "batch/batch_services.h"

namespace batch {

class SideThread {
 public:
  static constexpr std::size_t depth = 2;

  explicit SideThread(ThreadStarter starter) : starter_(std::move(starter)) {}
  ~SideThread();
  SideThread(const SideThread&) = delete;
  SideThread& operator=(const SideThread&) = delete;

  // Waits until fewer than `depth` tasks are in flight, then queues `task`:
  // every task queued `depth` or more tasks before it has ended.
  void start(std::function<void()> task);
  // Waits for every task in flight.
  void wait();

 private:
  void run();

  ThreadStarter starter_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  std::deque<std::function<void()>> queued_;
  std::size_t inFlight_ = 0;  // queued or running
  bool ending_ = false;
};

}  // namespace batch
