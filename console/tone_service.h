#pragma once
// Tones on the speaker, queued and played in the background by the sound
// clock. A request waits (asleep) only while two tones already wait behind
// the sounding one, so the program runs at most two tones ahead of the
// speaker; every request checks the keyboard watch while it waits.

#include <cstdint>

#include "console/keyboard.h"
#include "console/keyboard_watch.h"
#include "console/tone_queue.h"
#include "machine/machine.h"

namespace console {

// The timer channel 2 count for `frequencyHz`: 1193180 / f for 37..32767 Hz,
// 18 (a pitch above hearing, so a silence) for 0; anything else fails with
// "Illegal function call".
std::uint16_t toneDivisor(std::int16_t frequencyHz);

class ToneService {
 public:
  ToneService(machine::Machine& machine, Keyboard& keyboard, KeyboardWatch& watch);

  // Queues a tone of `durationTicks` clock ticks (played as 33/32 of that in
  // sound units); a duration of 0 stops every tone instead.
  void playTone(std::int16_t frequencyHz, float durationTicks);
  // Empties the queue and silences the speaker at once.
  void stopAll();
  // Sleeps until the queued tones have played out (before the bell sounds).
  void waitForSilence();

  // Test seam: the queue as the sound clock has played it up to now, for the
  // unit tests and benchmarks; the program never asks.
  const ToneQueue& queue();

 private:
  void waitForRoom();

  machine::Machine& machine_;
  Keyboard& keyboard_;
  KeyboardWatch& watch_;
  ToneQueue queue_;
};

}  // namespace console
