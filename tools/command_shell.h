#pragma once
// The bundled command interpreter: it stands for "\COMMAND.COM" when the
// environment names none. It knows one command, COPY, and answers as DOS did.

#include <istream>
#include <ostream>
#include <string_view>

#include "tools/file_copier.h"

namespace tools {

class CommandShell {
 public:
  // `echoInput`: interactive lines are written back after the prompt, for
  // when no terminal shows them where the output goes.
  CommandShell(FileCopier& files, std::ostream& out, bool echoInput)
      : files_(files), out_(out), echoInput_(echoInput) {}

  // Carries out one command line; false when it was EXIT.
  bool runCommand(std::string_view commandLine);
  // Prompts for command lines and carries them out until "exit" or the end of `in`.
  void runInteractive(std::istream& in);

 private:
  void copy(std::string_view arguments);
  void message(std::string_view text);

  FileCopier& files_;
  std::ostream& out_;
  bool echoInput_;
};

}  // namespace tools
