#include "batch/job_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace batch {

void runPool(const PoolWork& work) {
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable allDone;
  unsigned running = 0;
  const unsigned jobs = static_cast<unsigned>(std::clamp<std::size_t>(work.jobs, 1, std::max<std::size_t>(work.count, 1)));
  std::vector<std::thread> workers;
  running = jobs;
  for (unsigned j = 0; j < jobs; ++j) {
    workers.emplace_back([&] {
      const std::function<void(std::size_t)> worker = work.makeWorker();
      for (std::size_t index; !work.stopAsked() && (index = next.fetch_add(1)) < work.count;) worker(index);
      const std::lock_guard lock(mutex);
      if (--running == 0) allDone.notify_all();
    });
  }
  {
    std::unique_lock lock(mutex);
    while (!allDone.wait_for(lock, work.tick, [&] { return running == 0; })) {
      lock.unlock();
      if (work.onTick) work.onTick();
      lock.lock();
    }
  }
  for (std::thread& worker : workers) worker.join();
}

}  // namespace batch
