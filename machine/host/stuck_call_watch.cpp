#include "machine/host/stuck_call_watch.h"

#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "machine/host/crash_guard.h"
#include "machine/host/monotonic_clock.h"
#include "machine/host/signal_free_thread.h"

namespace machine::host {

namespace {

constexpr long lookIntervalNs = 5'000'000;  // how often a watched call is looked at once a stop has come
constexpr std::int64_t takenOver = -1;

// The start of the watched call in progress, 0 for none, takenOver once the watcher ends the process in it.
std::atomic<std::int64_t> callStartNs{0};
std::atomic<bool> watching{false};
thread_local bool onWatchedThread = false;  // only the calls of the thread that started the watcher are watched
sem_t stopArrived;

[[noreturn]] void endInStuckCall() {
  restoreAsOnCrash();
  ::_exit(0);
}

[[noreturn]] void watch() {
  while (::sem_wait(&stopArrived) != 0) {
  }
  const std::int64_t stopNs = monotonicNs();
  const timespec interval{0, lookIntervalNs};
  for (;;) {
    std::int64_t startNs = callStartNs.load();
    if (startNs > 0 && monotonicNs() >= std::max(startNs, stopNs) + stuckCallGraceNs &&
        callStartNs.compare_exchange_strong(startNs, takenOver))
      endInStuckCall();
    ::nanosleep(&interval, nullptr);
  }
}

}  // namespace

void startStuckCallWatch() {
  static bool started = false;
  if (started || ::sem_init(&stopArrived, 0, 0) != 0) return;
  started = true;
  onWatchedThread = true;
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

WatchedFileCall::WatchedFileCall()
    : startNs_(onWatchedThread ? monotonicNs() : 0), outerStartNs_(startNs_ ? callStartNs.exchange(startNs_) : 0) {}

WatchedFileCall::~WatchedFileCall() {
  if (startNs_ == 0) return;
  std::int64_t expected = startNs_;
  if (callStartNs.compare_exchange_strong(expected, outerStartNs_)) return;
  for (;;) ::pause();  // the watcher is ending the process
}

}  // namespace machine::host
