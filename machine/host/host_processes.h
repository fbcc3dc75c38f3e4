#pragma once
// Programs run on Linux: spawned directly (no shell), standard input
// inherited, standard output and error through one pipe.
//
// The wait is blocking: a signal that arrives while the program runs only
// interrupts it for a moment. Whatever the program's signal handlers recorded
// (the stop requests of the machine's self-pipe) is still waiting when `run`
// returns and is served then, as DOS served a request once the child was done.

#include "machine/processes.h"

namespace machine::host {

class HostProcesses final : public Processes {
 public:
  // `output` must not throw: the program is always waited for.
  RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, const OutputSink& output) override;
};

}  // namespace machine::host
