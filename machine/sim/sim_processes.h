#pragma once
// Programs for tests: each run takes the next scripted outcome (a program
// that ends at once without output when none is left) and is logged.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "machine/processes.h"

namespace machine::sim {

class SimProcesses final : public Processes {
 public:
  struct Outcome {
    RunResult result = RunResult::ended;
    // What the program writes, chunk by chunk (only when it starts).
    std::vector<std::string> outputChunks;
    // Called while the program runs, after its output: a look at the machine meanwhile.
    std::function<void()> whileRunning;
  };
  struct Run {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
  };

  void script(Outcome outcome) { outcomes_.push_back(std::move(outcome)); }
  // Every attempt to run a program, started or not, in order.
  const std::vector<Run>& runs() const { return runs_; }

  RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, const OutputSink& output) override;

 private:
  std::deque<Outcome> outcomes_;
  std::vector<Run> runs_;
};

}  // namespace machine::sim
