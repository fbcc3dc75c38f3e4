#pragma once
// The PC's present moment. The program keeps the PC's timeline: every key
// check, screen change and file byte belongs to the moment the PC made it
// at, and the program makes it once the clock has reached that moment. While
// paced it sleeps past a few such moments and then catches up with them, so
// the PC's present may lie a little behind the clock, never ahead of it.

#include <algorithm>
#include <cstdint>

#include "machine/machine.h"

namespace console {

class Timeline {
 public:
  // `catchUpNs`: how far behind the clock the PC may fall while the program
  // catches up; beyond it the program has been slow itself (a long read, a
  // stalled disk) and the PC is taken to have been as slow.
  Timeline(machine::Clock& clock, std::int64_t catchUpNs) : clock_(clock), catchUpNs_(catchUpNs) {}

  std::int64_t nowNs() {
    const std::int64_t clockNs = clock_.nowNs();
    if (clockNs - pcNs_ > catchUpNs_) pcNs_ = clockNs;
    return pcNs_;
  }
  // The program woke from a paced sleep. Woken later than the catch-up
  // allows (a busy machine), the PC is taken to have stalled that much
  // longer alone, and the program catches up from there.
  void resumeAfterPacedSleep() {
    // Kept within the catch-up by this much while the program catches up at once.
    constexpr std::int64_t marginNs = 100'000;
    const std::int64_t clockNs = clock_.nowNs();
    pcNs_ = std::max(pcNs_, clockNs - std::max<std::int64_t>(catchUpNs_ - marginNs, 0));
  }
  // The PC goes on to `atNs`, a moment the clock has reached.
  void advanceTo(std::int64_t atNs) { pcNs_ = std::max(pcNs_, atNs); }
  // The program has been idle, and the PC with it, until `deadlineNs` or a
  // key cut that short; with no deadline (-1) it is back in step with the
  // clock. A deadline the program came to late is still the PC's moment.
  void idleUntil(std::int64_t deadlineNs) {
    const std::int64_t clockNs = clock_.nowNs();
    pcNs_ = std::max(pcNs_, deadlineNs < 0 ? clockNs : std::min(deadlineNs, clockNs));
  }

 private:
  machine::Clock& clock_;
  const std::int64_t catchUpNs_;
  std::int64_t pcNs_ = 0;
};

}  // namespace console
