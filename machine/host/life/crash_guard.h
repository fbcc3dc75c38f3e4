#pragma once
// The last line of defence for the terminal and the files: on a crash
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, and SIGSYS, SIGTRAP and
// SIGSTKFLT, which only a fault or a debugger's absence sends) and on
// std::exit the terminal gets back the modes it had at start and leaves
// the alternate screen, and the pending output files are removed, with
// calls that are safe inside a signal handler; the crash then takes its
// default course, except that it leaves no core dump (the memory holds the
// password).

#include <termios.h>

#include <string_view>

namespace machine::host {

// Installs the crash handlers (on their own stack, so that a stack overflow
// is caught too) and the exit hook. Once per process.
void installCrashGuard();

// While armed, a crash writes `restoreSequence` to `screenFd` and gives
// `modesFd` back the modes `found` where they are still the `set` ones
// (terminal_modes.h), without waiting for the terminal to take its output.
// Either descriptor may be -1, for none.
void armTerminalRestore(int modesFd, const termios& found, const termios& set, int screenFd,
                        std::string_view restoreSequence);
void disarmTerminalRestore();

// Restores the terminal and removes the pending files now, as a crash does,
// with calls that are safe from any thread or signal handler.
void restoreAsOnCrash();

// A pending file `name` in the directory `directoryFd`, removed on a crash
// until it is forgotten (committed or removed by the program itself).
void guardPendingFile(int directoryFd, std::string_view name);
void forgetPendingFile(int directoryFd, std::string_view name);

}  // namespace machine::host
