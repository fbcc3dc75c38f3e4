#include "machine/host/host_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace machine::host {

namespace {

constexpr std::array<int, 7> answeredSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGTSTP, SIGCONT};
// Signals that keep being ignored when they were ignored at start.
constexpr std::array<int, 4> ignorableSignals = {SIGINT, SIGHUP, SIGQUIT, SIGTSTP};

int pipeRead = -1;
int pipeWrite = -1;
volatile std::sig_atomic_t signalPending = 0;

std::array<struct sigaction, answeredSignals.size()> previousActions;
struct sigaction previousPipeAction;

void onSignal(int signal) {
  const int savedErrno = errno;
  signalPending = 1;
  const auto number = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(pipeWrite, &number, 1);
  errno = savedErrno;
}

bool wasIgnored(const struct sigaction& action, int signal) {
  for (const int ignorable : ignorableSignals)
    if (ignorable == signal) return action.sa_handler == SIG_IGN;
  return false;
}

}  // namespace

HostSignals::HostSignals() {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    pipeRead = fds[0];
    pipeWrite = fds[1];
  }
  struct sigaction action{};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < answeredSignals.size(); ++i) {
    ::sigaction(answeredSignals[i], nullptr, &previousActions[i]);
    if (!wasIgnored(previousActions[i], answeredSignals[i])) ::sigaction(answeredSignals[i], &action, nullptr);
  }
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previousPipeAction);
}

HostSignals::~HostSignals() {
  // The program has ended and the process is on its way out: a late signal
  // (the shell's hang-up after the terminal went away) must neither kill it,
  // which would lose the exit code 0, nor stop it half-way out. Held, it is
  // dropped when the process exits.
  sigset_t ending;
  sigemptyset(&ending);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaddset(&ending, signal);
  ::sigprocmask(SIG_BLOCK, &ending, nullptr);
  for (std::size_t i = 0; i < answeredSignals.size(); ++i) ::sigaction(answeredSignals[i], &previousActions[i], nullptr);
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

void HostSignals::stopProcess() {
  struct sigaction standard{};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  struct sigaction ours{};
  ::sigaction(SIGTSTP, &standard, &ours);
  ::raise(SIGTSTP);
  ::sigaction(SIGTSTP, &ours, nullptr);
}

}  // namespace machine::host
