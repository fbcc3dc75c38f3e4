#pragma once
// What the program learns about its terminal at start: the control
// sequences from the terminal's capabilities (TERM), and whether the
// locale's character set is UTF-8.

#include "machine/terminal_codes.h"

namespace machine::host {

struct TerminalSetup {
  TerminalCodes codes;
  // False for a terminal that cannot address its cursor (TERM=dumb, a
  // printing terminal): nothing is drawn on it, the keyboard still works.
  bool canDraw = true;
};

// The codes of the terminal named by TERM. TERM unset or unknown gives plain
// ANSI sequences; a capability the terminal lacks is filled in the same way,
// except the alternate screen: without one the screen is cleared on leaving.
TerminalSetup lookUpTerminal(int fd);

// The locale's character set (LC_ALL, LC_CTYPE, LANG) is UTF-8.
bool localeUsesUtf8();

}  // namespace machine::host
