#include "machine/host/life/host_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <vector>

#include "machine/host/life/stuck_call_watch.h"

namespace machine::host {

namespace {

// Signals that only ask the program to stop; each also ends it by default.
constexpr std::array<int, 11> stopSignals = {SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                             SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,  SIGIO};
// Answered as well; those of the first group stay ignored when they were ignored at start.
constexpr std::array<int, 2> keySignals = {SIGINT, SIGTSTP};
constexpr std::array<int, 3> alwaysAnswered = {SIGWINCH, SIGCONT, SIGCHLD};

int pipeRead = -1;
int pipeWrite = -1;
// The handler runs on the main thread (the helper threads take no signals),
// which alone services the pending signals; the two requests are read by
// every thread, the batch's workers and the speaker's among them, so they
// are atomic, and lock-free, which a handler may set.
volatile std::sig_atomic_t signalPending = 0;
std::atomic<bool> endArrived{false};
std::atomic<bool> stopArrived{false};
static_assert(std::atomic<bool>::is_always_lock_free);
sigset_t startIgnored;

struct Installed {
  int signal;
  struct sigaction previous;
};
std::vector<Installed> installed;
struct sigaction previousPipeAction;

bool realTime(int signal) { return signal >= SIGRTMIN && signal <= SIGRTMAX; }

bool stopSignal(int signal) {
  for (const int stop : stopSignals)
    if (stop == signal) return true;
  return realTime(signal);
}

void onSignal(int signal) {
  const int savedErrno = errno;
  if (stopSignal(signal)) {
    stopArrived = true;
    noteStopForStuckCalls();
  }
  if (stopSignal(signal) || signal == SIGINT) endArrived = true;
  signalPending = 1;
  const auto number = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(pipeWrite, &number, 1);
  errno = savedErrno;
}

// Every signal the program answers, in the order they are installed.
std::vector<int> answeredSignals() {
  std::vector<int> signals(keySignals.begin(), keySignals.end());
  signals.insert(signals.end(), stopSignals.begin(), stopSignals.end());
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  signals.insert(signals.end(), alwaysAnswered.begin(), alwaysAnswered.end());
  return signals;
}

bool isAlwaysAnswered(int signal) {
  for (const int always : alwaysAnswered)
    if (always == signal) return true;
  return false;
}

bool keepsStartIgnore(int signal) { return !isAlwaysAnswered(signal); }

// The signals the set-up changes have their start state noted as it changes
// them, in the one call that does; every other signal stands as it started.
sigset_t changedAtStart;
bool startIgnoresComplete = false;

void noteStartAction(int signal, const struct sigaction& previous) {
  sigaddset(&changedAtStart, signal);
  if (previous.sa_handler == SIG_IGN) sigaddset(&startIgnored, signal);
}

}  // namespace

bool HostSignals::endAsked() { return endArrived; }
bool HostSignals::stopAsked() { return stopArrived; }
bool HostSignals::hangUpIgnoredAtStart() { return sigismember(&startIgnored, SIGHUP) == 1; }

// Asked only where a child program is started: the signals the set-up left
// alone are looked at then, ignored now being ignored at start.
const sigset_t& HostSignals::ignoredAtStart() {
  if (startIgnoresComplete) return startIgnored;
  startIgnoresComplete = true;
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    struct sigaction current {};
    if (sigismember(&changedAtStart, signal) != 1 && ::sigaction(signal, nullptr, &current) == 0 &&
        current.sa_handler == SIG_IGN)
      sigaddset(&startIgnored, signal);
  }
  return startIgnored;
}

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

// One call a signal: each handler goes in as the one it replaces is noted,
// and a signal found ignored that stays so gets its ignore back. They are
// held meanwhile, so that one of those that comes in between is dropped as
// the ignore returns, not answered.
HostSignals::HostSignals() {
  sigemptyset(&startIgnored);
  sigemptyset(&changedAtStart);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction previousFileSize {};
  ::sigaction(SIGXFSZ, &ignore, &previousFileSize);
  noteStartAction(SIGXFSZ, previousFileSize);
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    pipeRead = fds[0];
    pipeWrite = fds[1];
  }
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigset_t answered;
  sigemptyset(&answered);
  const std::vector<int> signals = answeredSignals();
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : signals) sigaddset(&held, signal);
  sigset_t inheritedMask;
  ::sigprocmask(SIG_BLOCK, &held, &inheritedMask);
  for (const int signal : signals) {
    Installed entry{signal, {}};
    if (::sigaction(signal, &action, &entry.previous) != 0) continue;
    noteStartAction(signal, entry.previous);
    if (entry.previous.sa_handler == SIG_IGN && keepsStartIgnore(signal)) {
      ::sigaction(signal, &entry.previous, nullptr);
      continue;
    }
    installed.push_back(entry);
    sigaddset(&answered, signal);
  }
  // A wrapper may hand down a mask that blocks them: a blocked signal would never be answered.
  for (int signal = 1; signal <= SIGRTMAX; ++signal)
    if (sigismember(&answered, signal) == 1) sigdelset(&inheritedMask, signal);
  ::sigprocmask(SIG_SETMASK, &inheritedMask, nullptr);
  ::sigaction(SIGPIPE, &ignore, &previousPipeAction);
  noteStartAction(SIGPIPE, previousPipeAction);
}

HostSignals::~HostSignals() {
  // The program has ended and the process is on its way out: a late signal
  // (the shell's hang-up after the terminal went away) must neither kill it,
  // which would lose the exit code 0, nor stop it half-way out. Held, it is
  // dropped when the process exits.
  sigset_t ending;
  sigemptyset(&ending);
  for (const Installed& entry : installed)
    if (!isAlwaysAnswered(entry.signal)) sigaddset(&ending, entry.signal);
  ::sigprocmask(SIG_BLOCK, &ending, nullptr);
  for (const Installed& entry : installed) ::sigaction(entry.signal, &entry.previous, nullptr);
  installed.clear();
  ::sigaction(SIGPIPE, &previousPipeAction, nullptr);
  ::close(pipeRead);
  ::close(pipeWrite);
  pipeRead = pipeWrite = -1;
}

int HostSignals::wakeFd() const { return pipeRead; }

void HostSignals::service(bool woken) {
  if ((!signalPending && !woken) || servicing_) return;
  servicing_ = true;
  signalPending = 0;
  unsigned char numbers[64];
  ssize_t got;
  while ((got = ::read(pipeRead, numbers, sizeof numbers)) > 0 || (got < 0 && errno == EINTR)) {
    for (ssize_t i = 0; i < got; ++i)
      if (receiver_) receiver_(numbers[i]);
  }
  servicing_ = false;
}

void HostSignals::suspendProcess() {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  struct sigaction ours {};
  ::sigaction(SIGTSTP, &standard, &ours);
  ::raise(SIGTSTP);
  ::sigaction(SIGTSTP, &ours, nullptr);
}

}  // namespace machine::host
