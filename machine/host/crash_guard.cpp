#include "machine/host/crash_guard.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "machine/host/terminal_modes.h"

namespace machine::host {

namespace {

constexpr std::array<int, 8> crashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP, SIGSTKFLT};

volatile std::sig_atomic_t armed = 0;
int modesFd = -1;
termios foundModes{};
termios setModes{};
int screenFd = -1;
char sequence[512];
std::size_t sequenceLength = 0;

// The pending files of the moment; a slot is in use while its name is not empty.
struct PendingSlot {
  volatile std::sig_atomic_t inUse = 0;
  int directoryFd = -1;
  char name[256] = {};
};
std::array<PendingSlot, 8> pendingSlots;

alignas(16) char alternateStack[64 * 1024];

void restoreTerminal() {
  if (!armed) return;
  armed = 0;
  termios current{};
  const bool known = modesFd >= 0 && ::tcgetattr(modesFd, &current) == 0;
  // The descriptor does not block: a terminal that takes nothing more is not waited for.
  std::size_t done = 0;
  const bool screenHeld = known && screenFd == modesFd && heldByAnother(setModes, current);
  while (screenFd >= 0 && !screenHeld && done < sequenceLength) {
    const ssize_t written = ::write(screenFd, sequence + done, sequenceLength - done);
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  if (modesFd < 0) return;
  const termios back = known ? modesToGiveBack(foundModes, setModes, current) : foundModes;
  ::tcsetattr(modesFd, TCSANOW, &back);
}

void removePendingFiles() {
  for (PendingSlot& slot : pendingSlots)
    if (slot.inUse) {
      slot.inUse = 0;
      ::unlinkat(slot.directoryFd, slot.name, 0);
    }
}

void onCrash(int signal) {
  // The process holds the password in clear (its own copies, the arguments
  // it was given): the crash leaves no core dump of it.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  restoreAsOnCrash();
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

void restoreAsOnCrash() {
  restoreTerminal();
  removePendingFiles();
}

void armTerminalRestore(int modesFdToRestore, const termios& found, const termios& set, int screenFdToRestore,
                        std::string_view restoreSequence) {
  armed = 0;
  modesFd = modesFdToRestore;
  foundModes = found;
  setModes = set;
  screenFd = screenFdToRestore;
  sequenceLength = std::min(restoreSequence.size(), sizeof sequence);
  if (sequenceLength > 0) std::memcpy(sequence, restoreSequence.data(), sequenceLength);
  armed = 1;
}

void disarmTerminalRestore() { armed = 0; }

void guardPendingFile(int directoryFd, std::string_view name) {
  for (PendingSlot& slot : pendingSlots) {
    if (slot.inUse || name.size() >= sizeof slot.name) continue;
    slot.directoryFd = directoryFd;
    std::memcpy(slot.name, name.data(), name.size());
    slot.name[name.size()] = '\0';
    slot.inUse = 1;
    return;
  }
}

void forgetPendingFile(int directoryFd, std::string_view name) {
  for (PendingSlot& slot : pendingSlots)
    if (slot.inUse && slot.directoryFd == directoryFd && name == slot.name) slot.inUse = 0;
}

}  // namespace machine::host
