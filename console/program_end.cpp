#include "console/program_end.h"

#include <cstdio>

#include "machine/timing.h"

namespace console {

using runtime::failureMessage;
using runtime::RunFailure;

namespace {
constexpr std::string_view moduleName = "ZELTOX10";
// The pause before "Hit any key" lets the keys of the moment settle; they are then discarded.
constexpr std::int64_t settlePauseNs = 100'000'000;
}  // namespace

ProgramEnd::ProgramEnd(machine::Machine& machine, TextConsole& console, Keyboard& keyboard, SystemOutput& systemOutput,
                       ErrorNotes& notes)
    : machine_(machine), console_(console), keyboard_(keyboard), systemOutput_(systemOutput), notes_(notes) {}

void ProgramEnd::endOnStopRequest() {
  if (!ending_) endProgram(EndStep::endAtOnce);
}

void ProgramEnd::endProgram(EndStep lastStep) {
  ending_ = true;
  endHooks_.runAll();
  if (lastStep == EndStep::hitAnyKey && machine_.streams().inputIsConsole() && machine_.streams().outputIsConsole())
    hitAnyKeyStep();
  machine_.display().present();
  console_.restoreDisplay();
  machine_.streams().flush();
  machine_.display().present();
  for (const std::string& note : machine_.files().takeNotes()) notes_.fileNote(note);
  if (!failures_.empty()) notes_.failureCause(failures_.front());
  throw ProgramEnded{};
}

void ProgramEnd::hitAnyKeyStep() {
  systemOutput_.write("\r\nHit any key to return to system");
  if (keyboard_.hasKeyboard()) {
    machine_.display().present();
    keyboard_.sleepUntil(machine_.clock().nowNs() + settlePauseNs);
    keyboard_.clearBuffer();
    while (!keyboard_.takeKey() && !keyboard_.stopRequested()) keyboard_.sleepUntil(machine::Input::noDeadlineNs);
  }
  systemOutput_.write("\r\n");
}

int ProgramEnd::run(const std::function<void()>& body) {
  std::function<void()> next = body;
  for (;;) {
    try {
      next();
      endProgram(EndStep::endAtOnce);
    } catch (const ProgramEnded&) {
      return 0;
    } catch (const RunFailure& failure) {
      failures_.push_back(failure);
      if (failure.isOrdinary() && trapHandler_ && !trapRunning_) {
        trapRunning_ = true;
        next = trapHandler_;
      } else {
        next = [this, failure] { failureReport(failure); };
      }
    }
  }
}

void ProgramEnd::failureReport(const RunFailure& failure) {
  std::string report = "\r\n";
  report += failureMessage(failure.kind);
  report += " in line No line number in module ";
  report += moduleName;
  report += " at address ";
  report += failureAddress(failure);
  report += "\r\n";
  systemOutput_.write(report);
  endProgram(EndStep::hitAnyKey);
}

std::string failureAddress(const RunFailure& failure) {
  // The program's code segment and an offset inside its run-time library,
  // one per kind, so that the same failure always names the same place.
  constexpr unsigned codeSegment = 0x1B4F;
  const unsigned offset = (0x02A7u + failure.code() * 0x4Du) & 0xFFFFu;
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", codeSegment, offset);
  return text;
}

}  // namespace console
