#pragma once
// The one way out of the program, the error trap slot and the failure
// report. `run` is the program's top level: a failure raised anywhere below
// it abandons everything in progress and continues in the trap, or in the
// failure report when no trap may take it.

#include <functional>
#include <string>
#include <vector>

#include "console/failure.h"
#include "console/keyboard.h"
#include "console/system_output.h"
#include "console/text_console.h"
#include "machine/machine.h"

namespace console {

// Thrown by endProgram once the end steps are done; only `run` catches it.
struct ProgramEnded {};

class ProgramEnd {
 public:
  ProgramEnd(machine::Machine& machine, TextConsole& console, Keyboard& keyboard, SystemOutput& systemOutput);

  void registerEndHook(std::function<void()> hook) { endHooks_.push_back(std::move(hook)); }
  void installErrorTrap(std::function<void()> handler) { trapHandler_ = std::move(handler); }
  bool trapRunning() const { return trapRunning_; }

  // Runs the end hooks, the "Hit any key to return to system" step when
  // wanted, restores the display and ends the program with exit code 0.
  [[noreturn]] void endProgram(bool hitAnyKeyStep);

  // Ends the program at once, on its normal way out, when a stop request
  // has arrived; asked between the blocks of long transfers.
  void serveStopRequest() { keyboard_.serveStopRequest(); }

  // Runs `body` as the top level until the program ends; returns the exit code.
  int run(const std::function<void()>& body);

  // Every failure raised so far, in order (tests tell the kinds apart by it).
  const std::vector<RunFailure>& failures() const { return failures_; }

 private:
  [[noreturn]] void failureReport(const RunFailure& failure);
  void hitAnyKeyStep();

  machine::Machine& machine_;
  TextConsole& console_;
  Keyboard& keyboard_;
  SystemOutput& systemOutput_;
  std::vector<std::function<void()>> endHooks_;
  std::function<void()> trapHandler_;
  bool trapRunning_ = false;
  bool ending_ = false;
  std::vector<RunFailure> failures_;
};

// "XXXX:XXXX", the place the report names for a failure.
std::string failureAddress(const RunFailure& failure);

}  // namespace console
