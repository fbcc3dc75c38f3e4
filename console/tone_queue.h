#pragma once
// The tone queue and the sound clock that plays it, as a model driven by
// time. The sound clock interrupts once per sound unit (2048 timer periods)
// from the moment it is started; at each interrupt the sounding tone loses
// a unit, and when none is left the oldest waiting entry starts (or, with
// the ring empty, the clock stops). The model is advanced lazily to the
// present, a whole tone at a time, so a long tone costs no more than a
// short one. Because the clock only ever counts down, the moment an entry
// will start is known when it is appended: `append` returns its schedule.

#include <array>
#include <cstddef>
#include <cstdint>

#include "machine/machine.h"

namespace console {

class ToneQueue {
 public:
  static constexpr std::size_t capacity = 38;

  struct Entry {
    std::uint16_t units = 0;    // length in sound units, at least 1
    std::uint16_t divisor = 0;  // timer channel 2 count: 1193180 / frequency
  };

  // Plays the sound clock's interrupts that have happened by `nowNs`.
  void advanceTo(std::int64_t nowNs);

  std::uint16_t waitingTones() const { return static_cast<std::uint16_t>(count_); }
  std::uint16_t unitsLeft() const;
  bool soundRunning() const { return running_; }

  // Room for another request: at most one entry waits and the sounding
  // tone has at most one unit left.
  bool hasRoom() const { return count_ <= 1 && unitsLeft() <= 1; }
  // The interrupt at which `hasRoom` next holds, if nothing is appended
  // meanwhile; `nowNs` when it holds already.
  std::int64_t roomAtNs(std::int64_t nowNs) const;
  // When the sound stops by itself; `nowNs` when it is silent already.
  std::int64_t silenceAtNs(std::int64_t nowNs) const;

  // Appends an entry at `nowNs` (the model advanced to it, the ring not full),
  // starting the sound clock if it is not running. Returns when it will sound.
  machine::ToneSpan append(const Entry& entry, std::int64_t nowNs);
  // While the clock runs: the interrupt at which an entry appended now would
  // start, and when an entry starting at interrupt `start` sounds.
  std::int64_t appendInterrupt() const;
  machine::ToneSpan spanAt(std::int64_t start, const Entry& entry) const;

  // Empties the ring and stops the clock: silence at once.
  void stopAll();

 private:
  // Interrupt k of the running clock happens k sound units after its start.
  std::int64_t interruptNs(std::int64_t interrupt) const;
  std::int64_t interruptsBy(std::int64_t nowNs) const;
  const Entry& entryAt(std::size_t fromOldest) const { return ring_[(head_ + fromOldest) % capacity]; }
  void takeOldest();

  std::array<Entry, capacity> ring_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;

  bool running_ = false;
  std::int64_t clockStartNs_ = 0;
  std::int64_t interruptsDone_ = 0;  // interrupts played since the clock started
  bool sounding_ = false;            // a tone has been taken out and is counting down
  std::int64_t soundingEnd_ = 0;     // the interrupt at which its units run out
  // The interrupt at which the oldest waiting entry is taken out: the end of
  // the sounding tone, or the first interrupt after a start.
  std::int64_t nextTakeInterrupt_ = 0;
};

}  // namespace console
