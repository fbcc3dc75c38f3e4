/*
 * Reads CLOCK_MONOTONIC as a single nanosecond count.
 */
#include "machine/host/monotonic_clock.h"

#include <ctime>

#include "machine/timing.h"

namespace machine::host {

std::int64_t monotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened first, so that a 32-bit time_t cannot overflow.
  return static_cast<std::int64_t>(now.tv_sec) * nsPerSecond + now.tv_nsec;
}

}  // namespace machine::host
