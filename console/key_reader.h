#pragma once
// The key read that never waits: the oldest key of the keyboard buffer as
// a key text, or the next byte of standard input when that is not the console.

#include <cstdint>
#include <string>

#include "console/keyboard.h"
#include "console/program_end.h"
#include "machine/machine.h"

namespace console {

// Whether a key without a character is handed on with its scan code: the
// function keys alone and with Shift, Ctrl or Alt, the cursor and editing
// keys alone and with Ctrl, Shift+Tab, Alt with a letter, a digit, "-" or "=".
bool isRecognisedScanCode(std::uint8_t scanCode);

class KeyReader {
 public:
  KeyReader(machine::StandardStreams& streams, Keyboard& keyboard, ProgramEnd& end)
      : streams_(streams), keyboard_(keyboard), end_(end) {}

  // "" when no key waits; one byte for a key with a character; 0 and the
  // scan code for a recognised key without one. Other keys are taken out
  // and give "". Redirected standard input gives its next byte, and its
  // end ends the program.
  std::string readKey();

 private:
  std::string readStandardInput();

  machine::StandardStreams& streams_;
  Keyboard& keyboard_;
  ProgramEnd& end_;
};

}  // namespace console
