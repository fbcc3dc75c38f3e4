#pragma once
// The signals the program answers, carried out of their handlers through a
// self-pipe: a handler only notes the signal and writes its number into the
// pipe; the program reads it at its next look (`service`) or wakes on it
// while it sleeps.
//
// SIGINT is Ctrl+Break. SIGTERM, SIGHUP and SIGQUIT ask the program to end,
// and so do the signals whose only meaning here is "stop" (SIGUSR1, SIGUSR2,
// SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR): each is a stop request,
// served on the normal way out. SIGWINCH is a resized terminal; SIGTSTP and
// SIGCONT a stop and a continue; SIGCHLD a change in a child program.
// A signal that was ignored at start (nohup, a background job) stays
// ignored, and a child program inherits that ignore. Every answered signal
// is unblocked, whatever mask the process inherited. SIGPIPE is ignored: a
// closed pipe is a failed write.

#include <csignal>
#include <functional>

namespace machine::host {

// Ignores SIGXFSZ for the rest of the process, so that a file-size limit
// makes a write short instead of killing the process; the file services
// report the short write as a full disk. Every process that writes DOS files
// calls it at its start (HostSignals does, for the program).
void ignoreFileSizeSignal();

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
  const std::function<void(int signal)>& receiver() const { return receiver_; }
  // Hands every signal that has arrived to the receiver, oldest first.
  // `woken`: a sleep saw the pipe readable, so it is read in any case.
  void service(bool woken = false);

  // A stop request or Ctrl+Break has arrived at some time: the program is on
  // its way out, so output that does not drain is not waited for. An atomic
  // read of a flag the handlers set, safe to ask on any thread.
  static bool endAsked();
  // A stop request has arrived at some time (the same kind of read).
  static bool stopAsked();
  // SIGHUP was ignored when the program started (nohup): losing the terminal is no stop request.
  static bool hangUpIgnoredAtStart();
  // The signals that were ignored when the program started.
  static const sigset_t& ignoredAtStart();

  // Suspends the process as the terminal's suspend key asks; returns once it is continued.
  static void suspendProcess();

 private:
  std::function<void(int)> receiver_;
  bool servicing_ = false;
};

}  // namespace machine::host
