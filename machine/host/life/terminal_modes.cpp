#include "machine/host/life/terminal_modes.h"

#include <cstddef>

namespace machine::host {

namespace {

// Per bit: `found` where `current` still has what `set` has, else `current`.
tcflag_t flagsToGiveBack(tcflag_t found, tcflag_t set, tcflag_t current) {
  const tcflag_t unchanged = ~(set ^ current);
  return (found & unchanged) | (current & ~unchanged);
}

// Another program gave the terminal back to line mode since the program set `set`.
bool backInLineMode(const termios& set, const termios& current) {
  return (set.c_lflag & ICANON) == 0 && (current.c_lflag & ICANON) != 0;
}

}  // namespace

termios rawModesFrom(const termios& found) {
  termios raw = found;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  // The signal keys signal, and throw away neither the screen's output still
  // on its way nor the keys typed before them.
  raw.c_lflag |= ISIG | NOFLSH;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

termios modesToGiveBack(const termios& found, const termios& set, const termios& current) {
  termios back = current;
  if (backInLineMode(set, current)) return back;
  back.c_iflag = flagsToGiveBack(found.c_iflag, set.c_iflag, current.c_iflag);
  back.c_oflag = flagsToGiveBack(found.c_oflag, set.c_oflag, current.c_oflag);
  back.c_cflag = flagsToGiveBack(found.c_cflag, set.c_cflag, current.c_cflag);
  back.c_lflag = flagsToGiveBack(found.c_lflag, set.c_lflag, current.c_lflag);
  for (std::size_t i = 0; i < NCCS; ++i)
    if (current.c_cc[i] == set.c_cc[i]) back.c_cc[i] = found.c_cc[i];
  return back;
}

bool sameModes(const termios& first, const termios& second) {
  if (first.c_iflag != second.c_iflag || first.c_oflag != second.c_oflag || first.c_cflag != second.c_cflag ||
      first.c_lflag != second.c_lflag || cfgetispeed(&first) != cfgetispeed(&second) ||
      cfgetospeed(&first) != cfgetospeed(&second))
    return false;
  for (std::size_t i = 0; i < NCCS; ++i)
    if (first.c_cc[i] != second.c_cc[i]) return false;
  return true;
}

bool heldByAnother(const termios& set, const termios& current) {
  return !sameModes(set, current) && (current.c_lflag & ICANON) == 0;
}

}  // namespace machine::host
