#pragma once
// The one way out of the program, the error trap slot and the failure
// report. `run` is the program's top level: a failure raised anywhere below
// it abandons everything in progress and continues in the trap, or in the
// failure report when no trap may take it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/error_notes.h"
#include "console/keyboard.h"
#include "console/system_output.h"
#include "console/text_console.h"
#include "machine/machine.h"
#include "runtime/end_hooks.h"
#include "runtime/failure.h"

namespace console {

// Thrown by endProgram once the end steps are done; only `run` catches it.
struct ProgramEnded {};

// Whether the program asks for a key before it ends ("Hit any key to return
// to system", after a break or a failure report).
enum class EndStep : std::uint8_t { endAtOnce, hitAnyKey };

class ProgramEnd {
 public:
  ProgramEnd(machine::Machine& machine, TextConsole& console, Keyboard& keyboard, SystemOutput& systemOutput,
             ErrorNotes& notes);

  // The steps endProgram runs first, on every way out.
  runtime::EndHooks& endHooks() { return endHooks_; }
  void installErrorTrap(std::function<void()> handler) { trapHandler_ = std::move(handler); }

  // Runs the end hooks, then the hit-any-key step when `lastStep` asks for
  // it (and both keyboard and screen are the console), restores the display,
  // tells on standard error what made the first failure happen, if one did,
  // and ends the program with exit code 0.
  [[noreturn]] void endProgram(EndStep lastStep);

  // The answer to the system's request to stop: the program ends at once,
  // from whatever wait it is in; once it is ending, the request is only noted.
  void endOnStopRequest();

  // Ends the program at once, on its normal way out, when a stop request
  // has arrived; asked between the blocks of long transfers.
  void serveStopRequest() { keyboard_.serveStopRequest(); }

  // Runs `body` as the top level until the program ends; returns the exit code.
  int run(const std::function<void()>& body);

  // Test seam: every failure raised so far, in order, so that the unit tests
  // and fuzz targets tell the kinds apart; the program never asks.
  const std::vector<runtime::RunFailure>& failures() const { return failures_; }

 private:
  [[noreturn]] void failureReport(const runtime::RunFailure& failure);
  void hitAnyKeyStep();

  machine::Machine& machine_;
  TextConsole& console_;
  Keyboard& keyboard_;
  SystemOutput& systemOutput_;
  ErrorNotes& notes_;
  runtime::EndHooks endHooks_;
  std::function<void()> trapHandler_;
  bool trapRunning_ = false;
  bool ending_ = false;
  std::vector<runtime::RunFailure> failures_;
};

// "XXXX:XXXX", the place the report names for a failure.
std::string failureAddress(const runtime::RunFailure& failure);

}  // namespace console
