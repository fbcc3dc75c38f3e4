#pragma once
// The system's monotonic clock.

#include "machine/machine.h"

namespace machine::host {

// Now on the system's monotonic clock, in nanoseconds.
std::int64_t monotonicNs();

class MonotonicClock final : public Clock {
 public:
  std::int64_t nowNs() override { return monotonicNs(); }
};

}  // namespace machine::host
