// The program on Linux: the one place the host machine is chosen and wired
// to the program (tests wire the simulated machine instead).

#include <memory>
#include <string>
#include <vector>

#include "commandline/command_line.h"
#include "control/program.h"
#include "control/standard_options.h"
#include "machine/host/host_machine.h"
#include "machine/host/life/crash_guard.h"
#include "machine/host/life/thread_stacks.h"
#include "machine/host/processes/program_location.h"
#include "machine/host/terminal/standard_text.h"

namespace {

// The password's bytes where they stand in the process's own arguments
// become what the screen shows of it (blanks stay, the rest '*'), so that
// the process list does not show it; the program works on its own copy.
void hidePassword(int argc, char** argv, const std::vector<std::string>& arguments) {
  const commandline::TailRange password = commandline::passwordInCommandTail(arguments);
  const std::string masked = commandline::maskedPassword(
      commandline::commandTailFromArguments(arguments).substr(password.begin, password.end - password.begin));
  std::size_t tailAt = 0;
  for (int word = 1; word < argc; ++word, ++tailAt)  // a blank between words
    for (char* byte = argv[word]; *byte != '\0'; ++byte, ++tailAt)
      if (tailAt >= password.begin && tailAt < password.end) *byte = masked[tailAt - password.begin];
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything can crash: the terminal set-up already can.
  machine::host::installCrashGuard();
  machine::host::giveThreadsRoomyStacks();
  try {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Decided before the machine is set up: these two touch no terminal.
    if (const auto option = control::standardOptionOf(arguments)) {
      const machine::host::ManualPage page = *option == control::StandardOption::help
                                                 ? machine::host::findManualPage("encrypt.1.gz")
                                                 : machine::host::ManualPage{};
      return machine::host::printStandardText("encrypt",
                                              control::standardOptionText(*option, page.path, page.installed));
    }
    // On the heap: the machine's screen buffers would take most of a small stack (ulimit -s).
    const auto machine = std::make_unique<machine::host::HostMachine>();
    hidePassword(argc, argv, arguments);
    try {
      return control::runProgram(*machine, std::move(arguments));
    } catch (...) {
      // Nothing may leave the terminal raw; the exit code is 0 on every path.
      machine->restoreTerminal();
      return 0;
    }
  } catch (...) {
    return 0;  // the machine could not be set up (no memory, no descriptors): nothing was shown
  }
}
