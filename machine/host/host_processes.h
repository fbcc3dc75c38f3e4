#pragma once
// Programs run on Linux: spawned directly (no shell), standard input
// inherited, standard output and error through one pipe.
//
// The wait is blocking: a signal that arrives while the program runs only
// interrupts it for a moment. What the signals ask is served at once (a
// Ctrl+Z stops this process beside the child, so that the job stops as a
// whole) or recorded, as a stop request is, and acted upon when `run`
// returns, as DOS served a request once the child was done.

#include "machine/host/host_signals.h"
#include "machine/processes.h"

namespace machine::host {

class HostProcesses final : public Processes {
 public:
  // `signals`: served while the program runs; none, and signals wait until it has ended.
  explicit HostProcesses(HostSignals* signals = nullptr) : signals_(signals) {}

  // `output` must not throw: the program is always waited for.
  RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, const OutputSink& output) override;

 private:
  HostSignals* signals_;
};

}  // namespace machine::host
