#pragma once
// The signals the program answers, carried out of their handlers through a
// self-pipe: a handler only writes the signal's number into the pipe; the
// program reads it at its next look (`service`) or wakes on it while it
// sleeps. SIGINT is Ctrl+Break; SIGTERM, SIGHUP and SIGQUIT ask the program
// to end; SIGWINCH is a resized terminal; SIGTSTP/SIGCONT a stop and a
// continue. A signal that was ignored at start (nohup, a background job)
// stays ignored. SIGPIPE is ignored: a closed pipe is a failed write.

#include <csignal>
#include <functional>

namespace machine::host {

class HostSignals {
 public:
  // Installs the handlers; one instance per process.
  HostSignals();
  // Puts the handlers back as they were, and holds the signals that would end
  // or stop the process from then on: the process is ending.
  ~HostSignals();
  HostSignals(const HostSignals&) = delete;
  HostSignals& operator=(const HostSignals&) = delete;

  // Readable when a signal has arrived: sleeps watch it.
  int wakeFd() const;
  void setReceiver(std::function<void(int signal)> receiver) { receiver_ = std::move(receiver); }
  // Hands every signal that has arrived to the receiver, oldest first.
  // `woken`: a sleep saw the pipe readable, so it is read in any case.
  void service(bool woken = false);

  // Stops the process as the terminal's suspend key asks; returns once it is continued.
  static void stopProcess();

 private:
  std::function<void(int)> receiver_;
  bool servicing_ = false;
};

}  // namespace machine::host
