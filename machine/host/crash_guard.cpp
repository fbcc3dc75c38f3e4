#include "machine/host/crash_guard.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace machine::host {

namespace {

constexpr std::array<int, 5> crashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

volatile std::sig_atomic_t armed = 0;
int terminalFd = -1;
termios terminalModes{};
char sequence[512];
std::size_t sequenceLength = 0;

alignas(16) char alternateStack[64 * 1024];

void restoreTerminal() {
  if (!armed) return;
  armed = 0;
  std::size_t done = 0;
  while (done < sequenceLength) {
    const ssize_t written = ::write(terminalFd, sequence + done, sequenceLength - done);
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  ::tcsetattr(terminalFd, TCSANOW, &terminalModes);
}

void onCrash(int signal) {
  restoreTerminal();
  std::signal(signal, SIG_DFL);
  std::raise(signal);  // delivered with the default action once the handler returns
}

}  // namespace

void installCrashGuard() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  ::sigaltstack(&stack, nullptr);

  struct sigaction action{};
  action.sa_handler = onCrash;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (const int signal : crashSignals) ::sigaction(signal, &action, nullptr);
  std::atexit(restoreTerminal);
}

void armTerminalRestore(int fd, const termios& modes, std::string_view restoreSequence) {
  armed = 0;
  terminalFd = fd;
  terminalModes = modes;
  sequenceLength = std::min(restoreSequence.size(), sizeof sequence);
  if (sequenceLength > 0) std::memcpy(sequence, restoreSequence.data(), sequenceLength);
  armed = 1;
}

void disarmTerminalRestore() { armed = 0; }

}  // namespace machine::host
