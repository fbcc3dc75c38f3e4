#include "machine/host/life/crash_guard.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "machine/host/life/terminal_modes.h"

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

// The pending files of the moment. Several threads (the batch program's
// workers) take and give back slots: a slot is claimed before its name is
// written and counts as in use only once the name is whole. The atomics are
// lock-free, so the crash path may read them in a signal handler.
enum SlotState : int { slotFree, slotClaimed, slotInUse };
struct PendingSlot {
  std::atomic<int> state{slotFree};
  int directoryFd = -1;
  char name[256] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);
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
  for (PendingSlot& slot : pendingSlots) {
    int inUse = slotInUse;
    if (slot.state.compare_exchange_strong(inUse, slotFree)) ::unlinkat(slot.directoryFd, slot.name, 0);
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

  struct sigaction action {};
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
  if (name.size() >= sizeof PendingSlot::name) return;
  for (PendingSlot& slot : pendingSlots) {
    int free = slotFree;
    if (!slot.state.compare_exchange_strong(free, slotClaimed)) continue;
    slot.directoryFd = directoryFd;
    std::memcpy(slot.name, name.data(), name.size());
    slot.name[name.size()] = '\0';
    slot.state = slotInUse;
    return;
  }
}

void forgetPendingFile(int directoryFd, std::string_view name) {
  for (PendingSlot& slot : pendingSlots)
    if (slot.state == slotInUse && slot.directoryFd == directoryFd && name == slot.name) slot.state = slotFree;
}

}  // namespace machine::host
