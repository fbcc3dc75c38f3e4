#pragma once
// The system's monotonic clock.

#include "machine/machine.h"

namespace machine::host {

class MonotonicClock final : public Clock {
 public:
  std::int64_t nowNs() override;
};

}  // namespace machine::host
