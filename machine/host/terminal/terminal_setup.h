#pragma once
// What the program learns about its terminal at start: the control
// sequences from the terminal's capabilities (TERM), and whether the
// locale's character set is UTF-8.

#include "machine/terminal_codes.h"

namespace machine::host {

struct TerminalSetup {
  TerminalCodes codes;
  // False for a terminal that cannot address its cursor (TERM=dumb, a
  // printing terminal): it gets plain lines, the keyboard still works.
  bool canDraw = true;
};

// The codes of the terminal named by TERM. TERM unset or unknown gives plain
// ANSI sequences; a known terminal gets only the sequences its entry lists:
// without an alternate screen the screen is cleared on leaving, without
// cursor hiding or colours the screen is drawn without them. With NO_COLOR
// set (any value), it is drawn without colours whatever the terminal has.
TerminalSetup lookUpTerminal(int fd);

// The locale's character set (LC_ALL, LC_CTYPE, LANG) is UTF-8.
bool localeUsesUtf8();

}  // namespace machine::host
