#pragma once
// The terminal's modes as the program takes and gives them back. Another
// program may share the terminal (a pager at the other end of a pipe) and
// set and put back modes of its own while this one runs, so the program
// gives back only what is still as it left it. Plain functions on termios
// values, safe inside a signal handler.

#include <termios.h>

namespace machine::host {

// Keys one at a time, no echo, no flow control, Ctrl+C/Ctrl+Z/Ctrl+\ still
// signals, without flushing what the terminal holds.
termios rawModesFrom(const termios& found);

// What to set when the program gives the terminal back: each flag and each
// control character goes back to what the program found, where it still is
// what the program set (`set`); where another program changed it since,
// `current` stands. A terminal back in line mode (ICANON on again) was given
// back by another program with the modes it had found before this one took
// the terminal: those stand whole, also where a flag happens to equal ours
// (ISIG, which a raw-mode program clears and this one keeps).
termios modesToGiveBack(const termios& found, const termios& set, const termios& current);

// Every flag, control character and speed alike.
bool sameModes(const termios& first, const termios& second);

// Another program has taken the terminal since the program's modes were
// `set` and holds it now: the modes are no longer those, and they read keys
// one at a time, as a full-screen program's do. Its screen is then the one
// in force (its alternate screen, its cursor), and the program leaves it
// alone. A terminal back in line mode is no full-screen program's: the
// program's screen may still be up, and it is given back.
bool heldByAnother(const termios& set, const termios& current);

}  // namespace machine::host
