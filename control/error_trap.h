#pragma once
// The answer to every run-time failure: one fixed message naming the file
// of the command line, a five-second wait, the end.

#include "commandline/command_line.h"
#include "console/services.h"

namespace control {

[[noreturn]] void runErrorTrap(console::Services& services, const commandline::CommandLine& commandLine);

}  // namespace control
