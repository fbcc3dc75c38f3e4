// The bundled command interpreter. "encrypt-command /C TEXT" carries out
// TEXT (given as one argument or as words, joined by single blanks) and
// ends; without arguments it prompts for commands until "exit" or the end
// of its input. Drive C: is the directory it is started in. Exactly
// --help, /? or --version answers with its usage instead.

#include <unistd.h>

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "machine/host/files/host_files.h"
#include "machine/host/life/host_signals.h"
#include "machine/host/processes/program_location.h"
#include "machine/host/terminal/standard_text.h"
#include "tools/command_options.h"
#include "tools/command_shell.h"
#include "tools/dos_file_copier.h"

namespace {

bool isSlashC(std::string_view argument) { return argument == "/C" || argument == "/c"; }

}  // namespace

int main(int argc, char** argv) {
  if (const auto option = tools::commandOptionOf(std::vector<std::string>(argv + 1, argv + argc))) {
    const machine::host::ManualPage page = machine::host::findManualPage("encrypt-command.1.gz");
    return machine::host::printStandardText("encrypt-command",
                                            tools::commandOptionText(*option, page.path, page.installed));
  }
  machine::host::ignoreFileSizeSignal();
  machine::host::HostFiles files;
  tools::DosFileCopier copier(files);
  // A terminal that both reads the lines and shows the output echoes them
  // itself; anywhere else the echo keeps the transcript whole.
  const bool echoInput = !(::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO));
  tools::CommandShell shell(copier, std::cout, echoInput);

  if (argc > 1 && isSlashC(argv[1])) {
    std::string commandText;
    for (int i = 2; i < argc; ++i) {
      if (i > 2) commandText.push_back(' ');
      commandText.append(argv[i]);
    }
    shell.runCommand(commandText);
  } else {
    shell.runInteractive(std::cin);
  }
  return 0;
}
