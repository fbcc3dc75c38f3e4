#pragma once
// The answer to every run-time failure: one fixed message naming the file
// of the command line, a five-second wait, the end.

#include "console/services.h"
#include "control/command_line.h"

namespace control {

[[noreturn]] void runErrorTrap(console::Services& services, const CommandLine& commandLine);

}  // namespace control
