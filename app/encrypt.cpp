// The program on Linux: the one place the host machine is chosen and wired
// to the program (tests wire the simulated machine instead).

#include <string>
#include <vector>

#include "control/program.h"
#include "machine/host/host_machine.h"

int main(int argc, char** argv) {
  machine::host::HostMachine machine;
  try {
    return control::runProgram(machine, std::vector<std::string>(argv + 1, argv + argc));
  } catch (...) {
    // Nothing may leave the terminal raw; the exit code is 0 on every path.
    machine.restoreTerminal();
    return 0;
  }
}
