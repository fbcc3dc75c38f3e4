#include "machine/host/life/stuck_call_watch.h"

#include <fcntl.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "machine/host/life/crash_guard.h"
#include "machine/host/life/monotonic_clock.h"
#include "machine/host/life/signal_free_thread.h"

namespace machine::host {

namespace {

constexpr long lookIntervalNs = 5'000'000;  // how often the watched calls are looked at once a stop has come
constexpr std::int64_t takenOver = -1;

// A watched thread: the start of its watched call in progress (0 for none,
// takenOver once the watcher ends the process in it) and its thread id.
// Slots are never freed, so the watcher may read any of them at any time;
// a thread that ends leaves its slot to the next thread watched.
struct ThreadSlot {
  std::atomic<std::int64_t> callStartNs{0};
  std::atomic<int> threadId{0};
  std::atomic<bool> taken{true};
  ThreadSlot* next = nullptr;
};

std::atomic<ThreadSlot*> slots{nullptr};
thread_local ThreadSlot* ownSlot = nullptr;  // the calling thread's slot, none where it is not watched
std::atomic<bool> watching{false};
sem_t stopArrived;
int endStatus = 0;
std::array<char, 256> farewellText{};
std::size_t farewellLength = 0;

ThreadSlot* claimSlot() {
  for (ThreadSlot* slot = slots.load(); slot != nullptr; slot = slot->next) {
    bool free = false;
    if (slot->taken.compare_exchange_strong(free, true)) {
      slot->threadId = static_cast<int>(::gettid());
      return slot;
    }
  }
  auto* slot = new ThreadSlot;  // kept for the life of the process
  slot->threadId = static_cast<int>(::gettid());
  slot->next = slots.load();
  while (!slots.compare_exchange_weak(slot->next, slot)) {
  }
  return slot;
}

// Whether the thread is runnable: a call that is only slow (the machine
// busy, the thread waiting for a processor) is not stuck. Without /proc,
// every call past its time counts as stuck.
bool threadRunnable(int threadId) {
  std::array<char, 64> path{};
  std::snprintf(path.data(), path.size(), "/proc/self/task/%d/stat", threadId);
  const int fd = ::open(path.data(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::array<char, 512> stat{};
  const ssize_t got = ::read(fd, stat.data(), stat.size() - 1);
  ::close(fd);
  if (got <= 0) return false;
  const char* nameEnd = std::strrchr(stat.data(), ')');  // the state follows the name, which may hold anything
  return nameEnd != nullptr && nameEnd[1] == ' ' && nameEnd[2] == 'R';
}

[[noreturn]] void endInStuckCall() {
  restoreAsOnCrash();
  if (farewellLength > 0) [[maybe_unused]]
    const ssize_t written = ::write(STDERR_FILENO, farewellText.data(), farewellLength);
  ::_exit(endStatus);
}

[[noreturn]] void watch() {
  while (::sem_wait(&stopArrived) != 0) {
  }
  const std::int64_t stopNs = monotonicNs();
  const timespec interval{0, lookIntervalNs};
  for (;;) {
    for (ThreadSlot* slot = slots.load(); slot != nullptr; slot = slot->next) {
      std::int64_t startNs = slot->callStartNs.load();
      if (startNs > 0 && monotonicNs() >= std::max(startNs, stopNs) + stuckCallGraceNs &&
          !threadRunnable(slot->threadId.load()) && slot->callStartNs.compare_exchange_strong(startNs, takenOver))
        endInStuckCall();
    }
    ::nanosleep(&interval, nullptr);
  }
}

}  // namespace

void startStuckCallWatch(int exitStatus, std::string_view farewell) {
  static bool started = false;
  if (started || ::sem_init(&stopArrived, 0, 0) != 0) return;
  started = true;
  endStatus = exitStatus;
  farewellLength = std::min(farewell.size(), farewellText.size());
  if (farewellLength > 0) std::memcpy(farewellText.data(), farewell.data(), farewellLength);
  if (ownSlot == nullptr) ownSlot = claimSlot();
  watching = true;
  try {
    startSignalFreeThread(watch).detach();
  } catch (const std::system_error&) {
    watching = false;  // no thread: a stop inside a call that does not return waits for the call
  }
}

void noteStopForStuckCalls() {
  if (watching) ::sem_post(&stopArrived);
}

WatchedThread::WatchedThread() { ownSlot = claimSlot(); }

WatchedThread::~WatchedThread() {
  ownSlot->taken = false;
  ownSlot = nullptr;
}

WatchedFileCall::WatchedFileCall()
    : startNs_(ownSlot ? monotonicNs() : 0), outerStartNs_(startNs_ ? ownSlot->callStartNs.exchange(startNs_) : 0) {}

WatchedFileCall::~WatchedFileCall() {
  if (startNs_ == 0) return;
  std::int64_t expected = startNs_;
  if (ownSlot->callStartNs.compare_exchange_strong(expected, outerStartNs_)) return;
  for (;;) ::pause();  // the watcher is ending the process
}

}  // namespace machine::host
