/*
 * Reads the monotonic clock as one nanosecond count and sets a timerfd to absolute deadlines on
 * that same clock.
 */
#include "machine/host/life/monotonic_clock.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <ctime>

#include "machine/timing.h"

namespace machine::host {

std::int64_t monotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * nsPerSecond + now.tv_nsec;
}

DeadlineTimer::~DeadlineTimer() {
  if (fd_ >= 0) ::close(fd_);
}

int DeadlineTimer::armAt(std::int64_t deadlineNs) {
  if (!made_) {
    // Set before the attempt, so a failed creation is never retried.
    made_ = true;
    fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  }
  if (fd_ < 0) return -1;
  // A new setting also clears an expiry that was never read.
  const itimerspec setting{
      {0, 0},
      {static_cast<time_t>(deadlineNs / nsPerSecond), static_cast<long>(deadlineNs % nsPerSecond)}};
  // A past deadline expires at once; exactly 0 disarms the timer.
  return ::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &setting, nullptr) == 0 ? fd_ : -1;
}

}  // namespace machine::host
