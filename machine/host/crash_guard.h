#pragma once
// The last line of defence for the terminal: on a crash (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) and on std::exit the terminal gets back the
// modes it had at start and leaves the alternate screen, with calls that
// are safe inside a signal handler; the crash then takes its default course.

#include <termios.h>

#include <string_view>

namespace machine::host {

// Installs the crash handlers (on their own stack, so that a stack overflow
// is caught too) and the exit hook. Once per process.
void installCrashGuard();

// While armed, a crash writes `restoreSequence` to `fd` and sets `modes` on it.
void armTerminalRestore(int fd, const termios& modes, std::string_view restoreSequence);
void disarmTerminalRestore();

}  // namespace machine::host
