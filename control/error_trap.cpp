/*
 * Puts the command line's base name and extension into the message's fields of 8 and 3 columns,
 * gives the user a moment to read it, which any key cuts short, and ends the program.
 */
#include "control/error_trap.h"

namespace control {

namespace {
constexpr int trapWaitSeconds = 5;
}

void runErrorTrap(console::Services& services, const commandline::CommandLine& commandLine) {
  services.screen.clearScreen();
  services.screen.writeFormatted("Sorry, the file \\      \\.\\ \\ is not in this directory.",
                                 {commandLine.baseName, commandLine.extension});
  services.screen.writeText("Please check and then retry.  Thank you.", console::LineEnding::endLine);
  services.waits.waitForKey(trapWaitSeconds);
  services.end.endProgram(console::EndStep::endAtOnce);
}

}  // namespace control
