#pragma once
// The program's entry: start-up, the command text, dispatch, the closing.

#include <string>
#include <vector>

#include "commandline/command_line.h"
#include "console/services.h"
#include "machine/machine.h"
#include "textfile/channel_table.h"

namespace control {

class Program {
 public:
  // `arguments` are the words typed after the program name.
  Program(machine::Machine& machine, std::vector<std::string> arguments);

  // Runs the program to its end; returns the exit code, which is always 0.
  int run();

  // Test seam: what the unit tests and fuzz targets look at; the program never asks.
  console::Services& services() { return services_; }
  const commandline::CommandLine& commandLine() const { return commandLine_; }

 private:
  void startUp();
  void dispatch();
  [[noreturn]] void showClosing();

  std::vector<std::string> arguments_;
  console::Services services_;
  textfile::ChannelTable files_;
  commandline::CommandLine commandLine_;
};

inline int runProgram(machine::Machine& machine, std::vector<std::string> arguments) {
  return Program(machine, std::move(arguments)).run();
}

}  // namespace control
