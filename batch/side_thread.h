#pragma once
// A thread beside a worker that runs one task at a time for it: a block
// written behind while the next one is made. Started at its first task
// (a file of one block never needs it) and kept from file to file. Without
// a starter (no processor to spare for it), or where no thread can be had,
// the task runs at once on the worker's.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "batch/batch_services.h"

namespace batch {

class SideThread {
 public:
  explicit SideThread(ThreadStarter starter) : starter_(std::move(starter)) {}
  ~SideThread();
  SideThread(const SideThread&) = delete;
  SideThread& operator=(const SideThread&) = delete;

  // Waits for the task before, then starts `task`.
  void start(std::function<void()> task);
  // Waits for the task in flight, if any.
  void wait();

 private:
  void run();

  ThreadStarter starter_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  std::function<void()> task_;
  bool busy_ = false;
  bool ending_ = false;
};

}  // namespace batch
