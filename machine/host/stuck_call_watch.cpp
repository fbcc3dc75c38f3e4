#include "machine/host/stuck_call_watch.h"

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
std::array<char, 64> watchedStatPath{};  // the watched thread's /proc stat file

// Whether the watched thread is runnable: a call that is only slow (the
// machine busy, the thread waiting for a processor) is not stuck. Without
// /proc, every call past its time counts as stuck.
bool watchedThreadRunnable() {
  const int fd = ::open(watchedStatPath.data(), O_RDONLY | O_CLOEXEC);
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
  ::_exit(0);
}

[[noreturn]] void watch() {
  while (::sem_wait(&stopArrived) != 0) {
  }
  const std::int64_t stopNs = monotonicNs();
  const timespec interval{0, lookIntervalNs};
  for (;;) {
    std::int64_t startNs = callStartNs.load();
    if (startNs > 0 && monotonicNs() >= std::max(startNs, stopNs) + stuckCallGraceNs && !watchedThreadRunnable() &&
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
  std::snprintf(watchedStatPath.data(), watchedStatPath.size(), "/proc/self/task/%d/stat", static_cast<int>(::gettid()));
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
