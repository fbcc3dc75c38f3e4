#include "machine/host/life/terminal_modes.h"

#include <gtest/gtest.h>

#include <functional>

namespace machine::host {
namespace {

// A shell's line mode, the modes a pager sets over it, and the program's raw modes over them.
termios lineMode() {
  termios modes{};
  modes.c_iflag = ICRNL | IXON;
  modes.c_oflag = OPOST | ONLCR;
  modes.c_cflag = CS8 | CREAD;
  modes.c_lflag = ISIG | ICANON | ECHO | ECHOE | IEXTEN;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  modes.c_cc[VERASE] = 0x7f;
  return modes;
}

termios pagerModes(termios modes) {  // a raw-mode program: no line mode, no echo, no signals
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  return modes;
}

struct GiveBackCase {
  const char* what;
  termios found;
  std::function<void(termios&)> changeSince;  // what another program did to the program's modes
  termios expected;
};

TEST(TerminalModesTest, GivesBackOnlyWhatIsStillAsTheProgramSetIt) {
  const termios line = lineMode();
  const termios pager = pagerModes(line);
  termios echoOn = line;  // echo switched on by another while the program ran: it stays on
  termios erase = line;   // another erase character set meanwhile: it stays
  erase.c_cc[VERASE] = 0x08;
  const GiveBackCase cases[] = {
      {"nobody changed them", line, [](termios&) {}, line},
      {"nested in a pager", pager, [](termios&) {}, pager},
      {"echo switched on", line, [](termios& modes) { modes.c_lflag |= ECHO; }, echoOn},
      {"another erase character", line, [](termios& modes) { modes.c_cc[VERASE] = 0x08; }, erase},
      {"a pager that began first gave back its line mode", pager, [&](termios& modes) { modes = line; }, line},
  };
  for (const GiveBackCase& test : cases) {
    termios current = rawModesFrom(test.found);
    const termios set = current;
    test.changeSince(current);
    EXPECT_TRUE(sameModes(modesToGiveBack(test.found, set, current), test.expected)) << test.what;
  }
}

TEST(TerminalModesTest, AnotherHoldsTheTerminalWhileItReadsKeysOneAtATimeInModesOfItsOwn) {
  const termios line = lineMode();
  const termios set = rawModesFrom(line);
  termios pager = set;  // a pager that took the terminal after the program
  pager.c_lflag &= ~static_cast<tcflag_t>(ECHOE);
  EXPECT_FALSE(heldByAnother(set, set));
  EXPECT_TRUE(heldByAnother(set, pager));
  EXPECT_FALSE(heldByAnother(set, line));
}

}  // namespace
}  // namespace machine::host
