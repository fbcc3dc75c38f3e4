#include "batch/job_pool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace batch {

namespace {

// The files not yet begun, and the workers taking them. A worker leaves in
// the same step in which it finds nothing left or gives a file back, so
// that a file given back always finds a worker still there.
class FileQueue {
 public:
  explicit FileQueue(std::size_t count) : count_(count) {}

  // A worker comes, before its thread starts.
  void join() {
    const std::lock_guard lock(mutex_);
    ++running_;
  }
  // The next file for a worker; none once every file is begun: the worker has left then.
  bool take(std::size_t& index) {
    const std::lock_guard lock(mutex_);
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
  // The worker leaves at a stop request, or never started.
  void leave() {
    const std::lock_guard lock(mutex_);
    leaveLocked();
  }
  // Whether a file is left for a worker to take.
  bool anyLeft() {
    const std::lock_guard lock(mutex_);
    return !givenBack_.empty() || next_ < count_;
  }
  // Waits for every worker to leave, calling `onTick` every `tick` meanwhile.
  void waitForWorkers(std::chrono::milliseconds tick, const std::function<void()>& onTick) {
    std::unique_lock lock(mutex_);
    while (!allLeft_.wait_for(lock, tick, [&] { return running_ == 0; })) {
      lock.unlock();
      onTick();
      lock.lock();
    }
  }

 private:
  void leaveLocked() {
    if (--running_ == 0) allLeft_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable allLeft_;
  std::size_t count_;
  std::size_t next_ = 0;
  std::vector<std::size_t> givenBack_;
  unsigned running_ = 0;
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
  const unsigned jobs =
      static_cast<unsigned>(std::clamp<std::size_t>(work.jobs, 1, std::max<std::size_t>(work.count, 1)));
  FileQueue files(work.count);
  std::vector<std::thread> workers;
  bool mayGrow = true;  // false once a thread could not be had
  const auto startWorkers = [&](std::size_t more) {
    for (; more > 0 && mayGrow; --more) {
      files.join();
      try {
        workers.push_back(work.startThread([&] { runWorker(work, files); }));
      } catch (const std::system_error&) {
        files.leave();
        mayGrow = false;
      }
    }
  };
  startWorkers(work.cpuNs ? std::min(jobs, std::max(work.cores, 1u)) : jobs);
  std::int64_t cpuAtTickNs = work.cpuNs ? work.cpuNs() : 0;
  auto tickStart = std::chrono::steady_clock::now();
  const auto onTick = [&] {
    if (work.onTick) work.onTick();
    if (!work.cpuNs || workers.size() >= jobs || !mayGrow || work.stopAsked()) return;
    const std::int64_t cpuNs = work.cpuNs();
    const auto now = std::chrono::steady_clock::now();
    const auto wallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now - tickStart).count();
    // The workers wait more than they work (a slow disk, a network file
    // system): more of them, up to `jobs`, each taking a processor's share.
    if (static_cast<double>(cpuNs - cpuAtTickNs) <
        0.5 * static_cast<double>(workers.size()) * static_cast<double>(wallNs))
      startWorkers(std::min<std::size_t>(jobs - workers.size(), workers.size()));
    cpuAtTickNs = cpuNs;
    tickStart = now;
  };
  // Where no thread was to be had at all, or the last ones could not start
  // before others had left, the files left go one at a time on this one.
  for (;;) {
    files.waitForWorkers(work.tick, onTick);
    if (work.stopAsked() || !files.anyLeft()) break;
    files.join();
    runWorker(work, files);
  }
  for (std::thread& worker : workers) worker.join();
}

}  // namespace batch
