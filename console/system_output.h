#pragma once
// The operating system's console output, used for the failure report, the
// break message and "Hit any key to return to system", and for what a child
// program prints. On the screen it writes like a teletype at the display
// cursor, keeping each cell's attribute; redirected, it goes to standard output.

#include <string_view>

#include "console/text_console.h"
#include "machine/machine.h"

namespace console {

class SystemOutput {
 public:
  SystemOutput(TextConsole& console, machine::Display& display, machine::StandardStreams& streams)
      : console_(console), display_(display), streams_(streams) {}

  void write(std::string_view bytes);

 private:
  void newLine(int& row);

  TextConsole& console_;
  machine::Display& display_;
  machine::StandardStreams& streams_;
};

}  // namespace console
