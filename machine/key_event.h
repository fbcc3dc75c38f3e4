#pragma once
// A key going down, as the PC keyboard reported it: the character code the
// BIOS would buffer (0 for keys without one) and the scan code. The three
// system keys that the keyboard watch takes care of get kinds of their own.

#include <cstdint>

namespace machine {

enum class KeyKind : std::uint8_t {
  ordinary,     // a key with a character and/or scan code
  ctrlBreak,    // Ctrl+Break (Ctrl+C on a terminal)
  ctrlNumLock,  // Ctrl+NumLock, the pause key (Ctrl+S on a terminal)
  ctrlPrtSc,    // Ctrl+PrtSc, the printer echo switch (Ctrl+P on a terminal)
};

struct KeyEvent {
  KeyKind kind = KeyKind::ordinary;
  std::uint8_t character = 0;
  std::uint8_t scanCode = 0;

  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// Something the machine reports to the program between its own steps.
enum class EventKind : std::uint8_t {
  key,          // a key went down
  stopRequest,  // the user or the system asked the program to end (SIGTERM, SIGHUP, SIGQUIT)
};

struct InputEvent {
  EventKind kind = EventKind::key;
  KeyEvent key;
  std::int64_t atNs = 0;  // when it arrived, on the machine's clock
};

}  // namespace machine
