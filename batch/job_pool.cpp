#include "batch/job_pool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace batch {

namespace {

// The files not yet begun, and the workers still taking them. A worker
// leaves in the same step in which it finds nothing left or gives a file
// back, so that a file given back always finds a worker still there.
class FileQueue {
 public:
  FileQueue(std::size_t count, unsigned running) : count_(count), running_(running) {}

  // The next file for a worker; none once every file is begun: the worker has left then.
  bool take(std::size_t& index) {
    std::unique_lock lock(mutex_);
    counted_.wait(lock, [&] { return allCounted_; });
    if (!givenBack_.empty()) {
      index = givenBack_.back();
      givenBack_.pop_back();
      return true;
    }
    if (next_ < count_) {
      index = next_++;
      return true;
    }
    leaveLocked();
    return false;
  }
  // The worker gives `index` back and leaves, for another worker still
  // there; false, with nothing given back, where the caller is the last.
  bool giveBack(std::size_t index) {
    const std::lock_guard lock(mutex_);
    if (running_ == 1) return false;
    givenBack_.push_back(index);
    leaveLocked();
    return true;
  }
  // The worker leaves at a stop request.
  void leave() {
    const std::lock_guard lock(mutex_);
    leaveLocked();
  }
  // Every worker is started, `fewer` fewer than planned: files are taken from now on.
  void started(unsigned fewer) {
    {
      const std::lock_guard lock(mutex_);
      running_ -= fewer;
      allCounted_ = true;
    }
    counted_.notify_all();
  }
  // Waits for every worker to leave, calling `onTick` every `tick` meanwhile.
  void waitForWorkers(std::chrono::milliseconds tick, const std::function<void()>& onTick) {
    std::unique_lock lock(mutex_);
    while (!allLeft_.wait_for(lock, tick, [&] { return running_ == 0; })) {
      lock.unlock();
      if (onTick) onTick();
      lock.lock();
    }
  }

 private:
  void leaveLocked() {
    if (--running_ == 0) allLeft_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable allLeft_;
  std::condition_variable counted_;
  bool allCounted_ = false;  // every worker started: running_ counts them all
  std::size_t count_;
  std::size_t next_ = 0;
  std::vector<std::size_t> givenBack_;
  unsigned running_;
};

void runWorker(const PoolWork& work, FileQueue& files) {
  std::function<bool(std::size_t, bool)> worker = work.makeWorker();
  for (std::size_t index = 0;;) {
    if (work.stopAsked()) {
      files.leave();
      return;
    }
    if (!files.take(index)) return;
    if (worker(index, false)) continue;
    if (files.giveBack(index)) return;  // its descriptors go with it
    // The last worker: made afresh, with the descriptors the others held, it tries once more as a single job.
    worker = nullptr;
    worker = work.makeWorker();
    worker(index, true);
  }
}

}  // namespace

void runPool(const PoolWork& work) {
  const unsigned jobs = static_cast<unsigned>(std::clamp<std::size_t>(work.jobs, 1, std::max<std::size_t>(work.count, 1)));
  FileQueue files(work.count, jobs);
  std::vector<std::thread> workers;
  try {
    while (workers.size() < jobs) workers.push_back(work.startThread([&] { runWorker(work, files); }));
  } catch (const std::system_error&) {
  }
  if (workers.empty()) {
    files.started(jobs - 1);
    runWorker(work, files);  // no thread to be had: the files go one at a time on this one
  } else {
    files.started(jobs - static_cast<unsigned>(workers.size()));
  }
  files.waitForWorkers(work.tick, work.onTick);
  for (std::thread& worker : workers) worker.join();
}

}  // namespace batch
