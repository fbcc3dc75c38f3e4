#pragma once
// The control sequences that drive one kind of terminal, looked up once
// (machine/host fills them from the terminal's capabilities) so that the
// frame renderer only joins strings.

#include <array>
#include <functional>
#include <string>

#include "machine/text_buffer.h"

namespace machine {

struct TerminalCodes {
  static constexpr int cellCount = TextBuffer::rows * TextBuffer::columns;

  std::string enterScreen;  // to the alternate screen
  std::string leaveScreen;  // back to the user's own screen
  std::string hideCursor;
  std::string showCursor;
  std::string clearScreen;  // every cell blank in the current colours, cursor home
  std::string resetAttributes;
  std::string bold;
  std::string blink;
  // ANSI colour numbers: 0-7, and 8-15 for the bright ones when `colours` >= 16.
  std::array<std::string, 16> foreground;
  std::array<std::string, 8> background;
  int colours = 8;
  // Auto margins without the delayed wrap: writing the bottom-right cell scrolls.
  bool lastCellScrolls = false;
  // The sequence that puts the cursor at a cell (rows and columns from 1).
  std::function<std::string(int row, int column)> cursorTo;
};

// Plain VT100/ANSI sequences, for terminals whose capabilities are unknown.
TerminalCodes ansiTerminalCodes();

// The same codes with no colour at all (NO_COLOR in the environment): the
// screen is drawn as on a terminal without colours, the bright ones as bold.
TerminalCodes withoutColours(TerminalCodes codes);

}  // namespace machine
