#include "machine/host/terminal_setup.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

// The terminfo header defines macros such as `columns` and `lines`: it comes last.
#include <term.h>
#undef columns
#undef lines

namespace machine::host {

namespace {

// Drops the padding delays ("$<5>") that old terminals' capabilities carry:
// they are meant for a padding routine, not for the terminal.
std::string withoutPadding(const char* code) {
  std::string text = code;
  for (std::size_t at = text.find("$<"); at != std::string::npos; at = text.find("$<", at)) {
    const std::size_t end = text.find('>', at);
    if (end == std::string::npos) break;
    text.erase(at, end + 1 - at);
  }
  return text;
}

// A string capability of the loaded terminal; null when it has none.
const char* capability(const char* name) {
  const char* value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

void take(std::string& code, const char* name) {
  if (const char* value = capability(name)) code = withoutPadding(value);
}

bool flag(const char* name) { return tigetflag(name) > 0; }

}  // namespace

TerminalSetup lookUpTerminal(int fd) {
  TerminalSetup setup{ansiTerminalCodes(), true};
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return setup;
  int status = 0;
  if (setupterm(term, fd, &status) != 0) return setup;  // unknown terminal: plain ANSI

  // Only what the terminal's entry offers: a capability it lacks stays empty and is done without.
  setup.codes = TerminalCodes{};
  TerminalCodes& codes = setup.codes;
  const char* cursorAddress = capability("cup");
  if (cursorAddress == nullptr || flag("hc")) {
    setup.canDraw = false;
  } else {
    codes.cursorTo = [address = std::string(cursorAddress)](int row, int column) {
      return withoutPadding(tiparm(address.c_str(), row - 1, column - 1));
    };
    take(codes.hideCursor, "civis");
    take(codes.showCursor, "cnorm");
    take(codes.clearScreen, "clear");
    take(codes.resetAttributes, "sgr0");
    if (!codes.resetAttributes.empty()) {  // what cannot be switched off again is not switched on
      take(codes.bold, "bold");
      take(codes.blink, "blink");
    }
    if (capability("smcup") != nullptr && capability("rmcup") != nullptr) {
      take(codes.enterScreen, "smcup");
      take(codes.leaveScreen, "rmcup");
    } else {
      codes.leaveScreen = codes.resetAttributes + codes.clearScreen;
    }
    const int colours = tigetnum("colors");
    if (colours >= 8) codes.colours = colours;
    const char* setForeground = capability("setaf");
    const char* setBackground = capability("setab");
    for (int colour = 0; colour < 16 && colour < codes.colours; ++colour) {
      if (setForeground != nullptr) codes.foreground[static_cast<std::size_t>(colour)] = withoutPadding(tiparm(setForeground, colour));
      if (setBackground != nullptr && colour < 8) codes.background[static_cast<std::size_t>(colour)] = withoutPadding(tiparm(setBackground, colour));
    }
    codes.lastCellScrolls = flag("am") && !flag("xenl");
    return setup;  // the terminal stays loaded: cursor addresses are made from it as they are needed
  }
  del_curterm(cur_term);
  return setup;
}

bool localeUsesUtf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::setlocale(LC_CTYPE, saved.c_str());  // the rest of the program keeps the C locale
  return utf8;
}

}  // namespace machine::host
