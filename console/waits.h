#pragma once
// Timed waits for a key, counted in clock ticks of 65536/1193180 s.

#include <cstdint>

#include "console/error_notes.h"
#include "console/keyboard.h"
#include "console/timeline.h"
#include "machine/machine.h"

namespace console {

// Ticks of a wait of `seconds` (18.2 per second, rounded to the nearest
// tick); 0 when there is no time limit (0, negative, 131072 or more).
std::int64_t waitTicks(std::int32_t seconds);

class Waits {
 public:
  Waits(machine::Machine& machine, Timeline& timeline, Keyboard& keyboard, ErrorNotes& notes)
      : machine_(machine), timeline_(timeline), keyboard_(keyboard), notes_(notes) {}

  // Returns at the next key going down, or when the time limit has passed.
  // The wait begins at the PC's present: keys that came before it are in the
  // buffer and do not end it; the key that does stays there.
  void waitForKey(std::int32_t seconds);

 private:
  machine::Machine& machine_;
  Timeline& timeline_;
  Keyboard& keyboard_;
  ErrorNotes& notes_;
};

}  // namespace console
