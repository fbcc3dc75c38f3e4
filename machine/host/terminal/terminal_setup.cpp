#include "machine/host/terminal/terminal_setup.h"

#include <langinfo.h>
#include <sys/resource.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "machine/capability_expansion.h"
#include "machine/host/life/thread_stacks.h"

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

// Reads the capabilities of the loaded entry, each checked: one that is
// absent or cancelled (or not a string) gives an empty sequence, done
// without; one whose parameters do not expand, or that is longer than any
// sequence a terminal needs, marks the entry malformed.
class EntryReader {
 public:
  bool has(const char* name) const { return raw(name) != nullptr; }
  bool flag(const char* name) const { return tigetflag(name) > 0; }
  int number(const char* name) const { return tigetnum(name); }

  // A capability without parameters is sent as it stands, as terminal libraries send it.
  std::string sequence(const char* name) {
    std::string code = text(name);
    if (code.size() <= maxExpandedBytes) return code;
    malformed_ = true;
    return {};
  }

  std::string sequence(const char* name, std::span<const int> parameters) {
    const char* value = raw(name);
    if (value == nullptr) return {};
    std::optional<std::string> expanded = expandCapability(withoutPadding(value), parameters);
    if (!expanded) {
      malformed_ = true;
      return {};
    }
    return std::move(*expanded);
  }

  // A capability as the entry holds it, padding dropped, unchecked.
  std::string text(const char* name) const {
    const char* value = raw(name);
    return value == nullptr ? std::string() : withoutPadding(value);
  }

  bool malformed() const { return malformed_; }

 private:
  static const char* raw(const char* name) {
    const char* value = tigetstr(name);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): tigetstr's value for a name that is no string capability
    return value == nullptr || value == reinterpret_cast<const char*>(-1) ? nullptr : value;
  }

  bool malformed_ = false;
};

// Every cell's address, worked out once: the frame renderer asks only for cells of the screen.
// The ANSI form, which nearly every entry has, needs no working out.
std::function<std::string(int, int)> cursorAddresses(EntryReader& entry) {
  if (entry.text("cup") == "\x1b[%i%p1%d;%p2%dH") return ansiTerminalCodes().cursorTo;
  auto addresses = std::make_shared<std::vector<std::string>>();
  addresses->reserve(TerminalCodes::cellCount);
  for (int row = 0; row < TextBuffer::rows; ++row)
    for (int column = 0; column < TextBuffer::columns; ++column) {
      const std::array<int, 2> position{row, column};
      addresses->push_back(entry.sequence("cup", position));
      if (addresses->back().empty()) return {};
    }
  return [addresses](int row, int column) {
    return (*addresses)[static_cast<std::size_t>((row - 1) * TextBuffer::columns + column - 1)];
  };
}

TerminalSetup codesFrom(EntryReader& entry) {
  TerminalSetup setup{TerminalCodes{}, true};
  TerminalCodes& codes = setup.codes;
  if (!entry.has("cup") || entry.flag("hc")) {
    setup.canDraw = false;
    return setup;
  }
  codes.cursorTo = cursorAddresses(entry);
  if (!codes.cursorTo) return {ansiTerminalCodes(), true};
  codes.hideCursor = entry.sequence("civis");
  codes.showCursor = entry.sequence("cnorm");
  codes.clearScreen = entry.sequence("clear");
  codes.resetAttributes = entry.sequence("sgr0");
  if (!codes.resetAttributes.empty()) {  // what cannot be switched off again is not switched on
    codes.bold = entry.sequence("bold");
    codes.blink = entry.sequence("blink");
  }
  // Without an alternate screen, the display's clear before it leaves is all there is.
  if (entry.has("smcup") && entry.has("rmcup")) {
    codes.enterScreen = entry.sequence("smcup");
    codes.leaveScreen = entry.sequence("rmcup");
  }
  const int colours = entry.number("colors");
  if (colours >= 8) codes.colours = colours;
  const bool setsForeground = entry.has("setaf");
  const bool setsBackground = entry.has("setab");
  for (int colour = 0; colour < 16 && colour < codes.colours; ++colour) {
    const std::array<int, 1> parameter{colour};
    const auto index = static_cast<std::size_t>(colour);
    if (setsForeground) codes.foreground[index] = entry.sequence("setaf", parameter);
    if (setsBackground && colour < 8) codes.background[index] = entry.sequence("setab", parameter);
  }
  codes.lastCellScrolls = entry.flag("am") && !entry.flag("xenl");
  return setup;
}

TerminalSetup readEntry(int fd) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return {ansiTerminalCodes(), true};
  int status = 0;
  if (setupterm(term, fd, &status) != 0) return {ansiTerminalCodes(), true};  // unknown terminal: plain ANSI

  // Only what the terminal's entry offers: a capability it lacks stays empty
  // and is done without. An entry whose capabilities do not make sense gets
  // plain ANSI, as an unknown terminal does.
  EntryReader entry;
  TerminalSetup setup = codesFrom(entry);
  del_curterm(cur_term);
  if (entry.malformed()) return {ansiTerminalCodes(), true};
  return setup;
}

}  // namespace

// The terminfo reader keeps the entry in buffers on its stack, some 100 KB:
// in place where the stack may grow to a thread's floor (thread_stacks.h),
// else on a thread of its own, and in place only when no thread can be had.
TerminalSetup lookUpTerminal(int fd) {
  TerminalSetup setup;
  rlimit stack{};
  const bool roomyStack = ::getrlimit(RLIMIT_STACK, &stack) == 0 &&
                          (stack.rlim_cur == RLIM_INFINITY || stack.rlim_cur >= threadStackFloorBytes);
  if (roomyStack) {
    setup = readEntry(fd);
  } else {
    try {
      std::thread reader([&setup, fd] { setup = readEntry(fd); });
      reader.join();
    } catch (const std::system_error&) {
      setup = readEntry(fd);
    }
  }
  // Whatever its value, as the convention has it.
  if (std::getenv("NO_COLOR") != nullptr) setup.codes = withoutColours(std::move(setup.codes));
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
