#pragma once
// A machine that runs in real time for benchmarks and probes: the monotonic
// clock, waits that really sleep, no keys, and a speaker of the caller's
// choosing; screen, streams and printer are the simulator's.

#include <time.h>

#include <stdexcept>

#include "machine/host/life/monotonic_clock.h"
#include "machine/machine.h"
#include "machine/sim/sim_machine.h"

namespace testing_support {

// No key ever arrives, so every wait runs to its deadline.
class SleepingInput final : public machine::Input {
 public:
  std::optional<machine::InputEvent> poll() override { return std::nullopt; }
  void waitForEvent(std::int64_t deadlineNs) override {
    if (deadlineNs < 0) throw std::logic_error("a wait without a deadline on a machine without keys");
    const timespec deadline{static_cast<time_t>(deadlineNs / 1'000'000'000),
                            static_cast<long>(deadlineNs % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
    }
  }
  bool hasKeyboard() const override { return false; }
  bool stopPending() override { return false; }
};

class RealTimeMachine final : public machine::Machine {
 public:
  // `paceWakeNs` and `paceCatchUpNs` as the host machine's, or 0 for a
  // request that sleeps for its own room.
  explicit RealTimeMachine(machine::Speaker& speaker, std::int64_t paceWakeNs = 0, std::int64_t paceCatchUpNs = 0)
      : speaker_(speaker), paceWakeNs_(paceWakeNs), paceCatchUpNs_(paceCatchUpNs) {}

  machine::host::MonotonicClock& clock() override { return clock_; }
  SleepingInput& input() override { return input_; }
  machine::sim::SimDisplay& display() override { return display_; }
  machine::sim::SimStreams& streams() override { return streams_; }
  machine::Speaker& speaker() override { return speaker_; }
  machine::sim::SimPrinter& printer() override { return printer_; }
  machine::sim::SimFiles& files() override { return files_; }
  machine::sim::SimProcesses& processes() override { return processes_; }
  std::vector<std::string> environment() override { return {}; }
  std::string defaultInterpreter() override { return "\\COMMAND.COM"; }
  std::int64_t paceWakeNs() override { return paceWakeNs_; }
  std::int64_t paceCatchUpNs() override { return paceCatchUpNs_; }

 private:
  machine::host::MonotonicClock clock_;
  SleepingInput input_;
  machine::sim::SimDisplay display_;
  machine::sim::SimStreams streams_;
  machine::sim::SimPrinter printer_;
  machine::sim::SimFiles files_;
  machine::sim::SimProcesses processes_;
  machine::Speaker& speaker_;
  std::int64_t paceWakeNs_;
  std::int64_t paceCatchUpNs_;
};

}  // namespace testing_support
