/*
 * Plays queued outcomes back first in, first out, one for each run, and logs the attempt before it
 * is known whether the program starts.
 */
#include "machine/sim/sim_processes.h"

namespace machine::sim {

Processes::RunResult SimProcesses::run(const std::string& program, const std::vector<std::string>& arguments,
                                       const std::vector<std::string>& environment, const OutputSink& output) {
  runs_.push_back({program, arguments, environment});
  Outcome outcome;
  if (!outcomes_.empty()) {
    // Off the queue before output or whileRunning is called, so a run started from either takes
    // the next outcome.
    outcome = std::move(outcomes_.front());
    outcomes_.pop_front();
  }
  if (outcome.result != RunResult::ended) return outcome.result;
  for (const std::string& chunk : outcome.outputChunks) output(chunk);
  if (outcome.whileRunning) outcome.whileRunning();
  return RunResult::ended;
}

}  // namespace machine::sim
