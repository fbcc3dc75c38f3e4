#pragma once
// Runs the whole program on the simulated machine and shows what it left.

#include <string>
#include <vector>

#include "control/program.h"
#include "machine/sim/sim_machine.h"

namespace testing_support {

struct SimRun {
  machine::sim::SimMachine machine;
  std::int64_t startNs = 0;
  std::int64_t endNs = 0;
  int exitCode = -1;
  std::vector<runtime::RunFailure> failures;

  // Runs the program with `arguments` (the words after the program name).
  void run(std::vector<std::string> arguments) {
    control::Program program(machine, std::move(arguments));
    startNs = machine.clock().nowNs();
    exitCode = program.run();
    endNs = machine.clock().nowNs();
    failures = program.services().end.failures();
  }

  // A row of the program's last screen, trailing blanks removed.
  std::string row(int number) {
    std::string text = machine.display().lastProgramFrame().rowText(number);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  const machine::Cell& cell(int row, int column) { return machine.display().lastProgramFrame().at(row, column); }
  std::int64_t elapsedNs() const { return endNs - startNs; }
};

inline machine::KeyEvent letterKey(char c) { return {machine::KeyKind::ordinary, static_cast<std::uint8_t>(c), 0}; }

}  // namespace testing_support
