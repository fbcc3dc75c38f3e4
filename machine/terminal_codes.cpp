/*
 * Fills the table of sequences from fixed ANSI strings, or strips the colours from a table already
 * filled.
 */
#include "machine/terminal_codes.h"

namespace machine {

TerminalCodes ansiTerminalCodes() {
  TerminalCodes codes;
  codes.enterScreen = "\x1b[?1049h";
  codes.leaveScreen = "\x1b[?1049l";
  codes.hideCursor = "\x1b[?25l";
  codes.showCursor = "\x1b[?25h";
  codes.clearScreen = "\x1b[H\x1b[2J";
  codes.resetAttributes = "\x1b[0m";
  codes.bold = "\x1b[1m";
  codes.blink = "\x1b[5m";
  // Colour 1 gives foreground 31, bright foreground 91 at index 9, and background 41.
  for (int colour = 0; colour < 8; ++colour) {
    codes.foreground[colour] = "\x1b[3" + std::to_string(colour) + "m";
    codes.foreground[colour + 8] = "\x1b[9" + std::to_string(colour) + "m";
    codes.background[colour] = "\x1b[4" + std::to_string(colour) + "m";
  }
  // Below 16, so the bright foregrounds are filled in but not offered.
  codes.colours = 8;
  codes.cursorTo = [](int row, int column) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  };
  return codes;
}

// Works on its own copy; bold, blink and the cursor sequences stay as they were.
TerminalCodes withoutColours(TerminalCodes codes) {
  codes.foreground.fill("");
  codes.background.fill("");
  codes.colours = 8;  // below 16: brightness stays as bold
  return codes;
}

}  // namespace machine
