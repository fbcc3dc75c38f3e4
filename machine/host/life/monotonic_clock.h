#pragma once
// The system's monotonic clock, and a timer on it that ends a long sleep at
// its deadline.

#include <cstdint>

#include "machine/machine.h"

namespace machine::host {

// Now on the system's monotonic clock, in nanoseconds.
std::int64_t monotonicNs();

class MonotonicClock final : public Clock {
 public:
  std::int64_t nowNs() override { return monotonicNs(); }
};

// An absolute timer on the monotonic clock, as a descriptor that a poll
// watches: readable from its deadline on, which the kernel keeps. (A poll's
// own timeout it may stretch by a thousandth: 30 ms in a 30 s wait.) Made
// at the first long sleep.
class DeadlineTimer {
 public:
  // A sleep longer than this is ended by the timer.
  static constexpr std::int64_t longSleepNs = 100'000'000;

  DeadlineTimer() = default;
  ~DeadlineTimer();
  DeadlineTimer(const DeadlineTimer&) = delete;
  DeadlineTimer& operator=(const DeadlineTimer&) = delete;

  // Sets the deadline; the descriptor to watch, or -1 without a timer.
  int armAt(std::int64_t deadlineNs);

 private:
  int fd_ = -1;
  bool made_ = false;
};

}  // namespace machine::host
