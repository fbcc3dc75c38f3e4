#pragma once
// The check that tone requests make of the keyboard watch: the echo switch
// (Ctrl+PrtSc), the pause (Ctrl+NumLock) and the break (Ctrl+Break) that the
// keyboard recorded since the last check take effect here, and only here.

#include "console/keyboard.h"
#include "console/program_end.h"
#include "console/system_output.h"
#include "console/text_console.h"
#include "machine/machine.h"

namespace console {

class KeyboardWatch {
 public:
  KeyboardWatch(machine::Display& display, Keyboard& keyboard, TextConsole& console, SystemOutput& systemOutput,
                ProgramEnd& end)
      : display_(display), keyboard_(keyboard), console_(console), systemOutput_(systemOutput), end_(end) {}

  // Serves the recorded requests one at a time, echo before pause before
  // break, until none is left. While paused the program stands still until
  // a key ends the pause; a break ends the program with "*Break*". True
  // when it stood still.
  bool check();

 private:
  [[noreturn]] void breakStop();

  machine::Display& display_;
  Keyboard& keyboard_;
  TextConsole& console_;
  SystemOutput& systemOutput_;
  ProgramEnd& end_;
};

}  // namespace console
