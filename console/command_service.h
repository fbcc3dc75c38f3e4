#pragma once
// One command run through the command interpreter, as the decryption run's
// copy to a ".TXT" file does it: the machine is handed to the interpreter,
// its output is written at the console's cursor, and the machine is taken
// back once it has ended.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/system_output.h"
#include "console/text_console.h"
#include "machine/machine.h"
#include "machine/processes.h"

namespace console {

class CommandService {
 public:
  // The longest command text: "/C", a blank and the text must fit a DOS command tail.
  static constexpr std::size_t maxCommandBytes = 124;

  // `bundledInterpreter` is the program that stands for "\COMMAND.COM" when
  // the environment names no interpreter; `stopAllTones` silences the speaker
  // and empties the tone queue before the interpreter runs. The PC waits for
  // the interpreter in real time: `backInStep` takes in what came meanwhile
  // and brings the PC's present up to the clock once it has ended.
  CommandService(machine::Machine& machine, machine::Processes& processes, TextConsole& console,
                 SystemOutput& systemOutput, std::string bundledInterpreter, std::function<void()> stopAllTones,
                 std::function<void()> backInStep);

  // Runs `commandText` as "/C" and the text (no arguments at all for an empty
  // text: the interpreter is then used interactively). The interpreter's own
  // outcome is not looked at; a start that fails raises "Out of memory" when
  // memory was short and "Illegal function call" otherwise, once the machine
  // is back.
  void runCommand(std::string_view commandText);

 private:
  class HandOver;

  machine::Machine& machine_;
  machine::Processes& processes_;
  TextConsole& console_;
  SystemOutput& systemOutput_;
  std::string bundledInterpreter_;
  std::function<void()> stopAllTones_;
  std::function<void()> backInStep_;
};

}  // namespace console
