/*
 * Sets up the console, chooses the help screen, a run or the closing message by the mode letter,
 * and then ends the program. Start-up and dispatch both happen inside services_.end.run, and each
 * path that meets no failure finishes in endProgram.
 */
#include "control/program.h"

#include "control/error_trap.h"
#include "control/help_screen.h"
#include "control/runs.h"
#include "machine/pc.h"

namespace control {

using console::LineEnding;

Program::Program(machine::Machine& machine, std::vector<std::string> arguments)
    : arguments_(std::move(arguments)),
      services_(machine),
      files_(machine.files(), [this] { services_.end.serveStopRequest(); }) {
  // Every way out silences the speaker first, then closes the files, so that
  // output which would replace an earlier file is abandoned and the earlier
  // file stays as it was.
  runtime::EndHooks& endHooks = services_.end.endHooks();
  endHooks.add([this] { services_.tones.stopAll(); });
  endHooks.add([this] { files_.abandonAll(); });
}

int Program::run() {
  return services_.end.run([this] {
    startUp();
    dispatch();
  });
}

void Program::startUp() {
  // Installed before the other steps, so that a failure in them is answered too. The command line
  // is read when the trap runs, not now.
  services_.end.installErrorTrap([this] { runErrorTrap(services_, commandLine_); });
  services_.screen.selectTextScreen(console::ColourSwitch::off, console::TextConsole::firstPage);
  services_.screen.setColours(machine::pc::brightWhite, machine::pc::black);
  services_.screen.clearScreen();
  commandLine_.commandText = commandline::commandTextOf(arguments_);
}

void Program::dispatch() {
  switch (commandLine_.modeLetter()) {
    // No case needs a break, since runHelpScreen and showClosing do not return.
    case '\0': runHelpScreen(services_);
    case 'E':
      commandline::splitCommandLine(commandLine_);
      runEncryption({services_, files_}, commandLine_);
      showClosing();
    case 'C':
      commandline::splitCommandLine(commandLine_);
      runDecryption({services_, files_}, commandLine_);
      showClosing();
    default: showClosing();
  }
}

void Program::showClosing() {
  services_.screen.writeText("Type ZELTOX10 without parameters to see HELP!", LineEnding::endLine);
  // Zero seconds means no time limit; without a keyboard the wait returns at once.
  services_.waits.waitForKey(0);
  services_.end.endProgram(console::EndStep::endAtOnce);
}

}  // namespace control
