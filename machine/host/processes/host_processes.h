#pragma once
// Programs run on Linux: forked and started directly (no shell) by their
// absolute path, standard input inherited, standard output and error
// through one pipe. A program named otherwise is not started.
//
// The child runs as a process group of its own, with the terminal's
// foreground while it runs when this process had it, as a shell runs a job:
// the keys' signals (Ctrl+C, Ctrl+\, Ctrl+Z) reach the child. A child that
// ends by one of them is taken as the key meant for the whole job: this
// process then gets the same signal. The wait wakes for every signal: a
// stop request is passed on to the child's group, which is killed when it
// has not ended a moment later, and ends the wait;
// a Ctrl+Z suspends the child beside this process, so that the job is
// suspended as a whole (suspendChild, continueChild, called by the machine as
// it is suspended), also
// one that comes while the child is still starting its program.

#include <sys/types.h>

#include "machine/host/life/host_signals.h"
#include "machine/processes.h"

namespace machine::host {

class HostProcesses final : public Processes {
 public:
  // `signals`: served while the program runs; none, and signals wait until
  // it has ended. `terminalFd`: the controlling terminal, -1 for none.
  explicit HostProcesses(HostSignals* signals = nullptr, int terminalFd = -1)
      : signals_(signals), terminalFd_(terminalFd) {}

  // `output` must not throw.
  RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, const OutputSink& output) override;

  // While a child runs (nothing otherwise): suspends its group and takes the
  // terminal back; gives the terminal to it again and continues it; whether
  // it has been suspended by itself since last asked.
  void suspendChild();
  void continueChild();
  bool childSuspended();

 private:
  int startError(int errorFd);
  void relayOutput(int pipeFd, int childFd, const OutputSink& output);
  void passOnStop(int childFd);
  void giveTerminalTo(pid_t group);
  // Collects the child (waiting for its end, or only if it has ended) and
  // takes the terminal back; a key's signal that ended it is passed on to this process.
  void reapChild(bool waitForEnd);

  HostSignals* signals_;
  int terminalFd_;
  pid_t child_ = -1;               // the running child, also its process group
  bool childHasTerminal_ = false;  // the child's group is (to be) the terminal's foreground
};

}  // namespace machine::host
