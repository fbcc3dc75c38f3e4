#include "batch/job_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace batch {
namespace {

// A process's descriptors as a count: a worker holds one for its life (its
// file services), a file one more while it is worked on.
class Descriptors {
 public:
  explicit Descriptors(int count) : free_(count) {}
  bool take() {
    const std::lock_guard lock(mutex_);
    if (free_ == 0) return false;
    --free_;
    return true;
  }
  void give() {
    const std::lock_guard lock(mutex_);
    ++free_;
  }

 private:
  std::mutex mutex_;
  int free_;
};

struct Tally {
  std::vector<int> doneTimes;  // per file
  std::atomic<int> failed{0};
};

void runWith(unsigned jobs, int descriptors, int threadsToBeHad, Tally& run) {
  Descriptors held(descriptors);
  std::atomic<int> threads{0};
  PoolWork work;
  work.count = run.doneTimes.size();
  work.jobs = jobs;
  work.stopAsked = [] { return false; };
  work.tick = std::chrono::milliseconds(1);
  work.startThread = [&](std::function<void()> body) {
    if (threads++ >= threadsToBeHad)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
  std::mutex counting;
  work.makeWorker = [&]() -> std::function<bool(std::size_t, bool)> {
    auto own = std::make_shared<bool>(held.take());  // its file services, where a descriptor was to be had
    auto release = std::shared_ptr<void>(nullptr, [&, own](void*) {
      if (*own) held.give();
    });
    return [&, own, release](std::size_t index, bool lastTry) {
      const bool begun = *own && held.take();
      if (begun) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        held.give();
      } else if (!lastTry) {
        return false;
      }
      const std::lock_guard lock(counting);
      if (begun)
        ++run.doneTimes[index];
      else
        ++run.failed;
      return true;
    };
  };
  runPool(work);
}

TEST(JobPool, EveryFileOnceWhateverDescriptorsAndThreadsAreShort) {
  const struct {
    const char* what;
    unsigned jobs;
    int descriptors;     // for workers and files together
    int threadsToBeHad;  // beyond them, starting a thread fails
    int failed;
  } cases[] = {
      {"plenty", 8, 100, 100, 0},
      {"descriptors for two jobs of eight", 8, 4, 100, 0},
      {"descriptors for one job", 8, 2, 100, 0},
      {"descriptors for none: each file fails, as with one job", 8, 1, 100, 20},
      {"three threads of eight", 8, 100, 3, 0},
      {"no thread at all: the caller's", 8, 100, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tally run;
    run.doneTimes.assign(20, 0);
    runWith(c.jobs, c.descriptors, c.threadsToBeHad, run);
    EXPECT_EQ(run.failed, c.failed);
    for (std::size_t index = 0; index < run.doneTimes.size(); ++index)
      EXPECT_EQ(run.doneTimes[index], c.failed == 0 ? 1 : 0) << "file " << index;
  }
}

}  // namespace
}  // namespace batch

namespace batch {
namespace {

TEST(JobPool, MoreJobsThanProcessorsOnlyWhereTheWorkersWait) {
  const struct {
    const char* what;
    bool workersBusy;  // the process's CPU time keeps up with its workers' wall time
    unsigned mostAtOnce;
  } cases[] = {
      {"busy workers stay one a processor", true, 2},
      {"waiting workers grow to the jobs asked for", false, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<unsigned> atOnce{0};
    std::atomic<unsigned> most{0};
    const auto began = std::chrono::steady_clock::now();
    PoolWork work;
    work.count = 60;
    work.jobs = 6;
    work.cores = 2;
    work.tick = std::chrono::milliseconds(5);
    work.stopAsked = [] { return false; };
    work.startThread = [](std::function<void()> body) { return std::thread(std::move(body)); };
    work.cpuNs = [&]() -> std::int64_t {
      const auto wallNs =
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began);
      return c.workersBusy ? wallNs.count() * 2 : 0;
    };
    work.makeWorker = [&]() -> std::function<bool(std::size_t, bool)> {
      return [&](std::size_t, bool) {
        const unsigned now = ++atOnce;
        for (unsigned seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        --atOnce;
        return true;
      };
    };
    runPool(work);
    EXPECT_EQ(most, c.mostAtOnce);
  }
}

}  // namespace
}  // namespace batch
