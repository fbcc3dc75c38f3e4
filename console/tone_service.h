#pragma once
// Tones on the speaker, queued and played in the background by the sound
// clock. A request waits only while two tones already wait behind the
// sounding one, so the program runs at most two tones ahead of the speaker;
// every request checks the keyboard watch while it waits.
//
// The wait need not be a sleep per tone. Because the queue is a model driven
// by time, a request may be made at the moment its room will open, before the
// clock gets there: the program then sleeps once for a burst of the machine's
// span of requests (a few frames), and every tone is scheduled exactly as
// if each request had waited for its own room.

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
  // The moment of the last request. A burst makes requests ahead of the
  // clock, so this may lie ahead of it: the program then stands there.
  std::int64_t lastRequestNs() const { return requestNs_; }

  // Test seam: the queue as the sound clock has played it up to now (or up
  // to the last request, when that was made ahead of the clock), for the
  // unit tests and benchmarks; the program never asks.
  const ToneQueue& queue();

 private:
  // Advances the queue to now, or to the last request if that lies later.
  std::int64_t advanceQueue();
  void waitForRoom();

  machine::Machine& machine_;
  Keyboard& keyboard_;
  KeyboardWatch& watch_;
  ToneQueue queue_;
  // How far ahead of the clock a request may take its room, and how far
  // ahead it still is when the sleep before a burst ends.
  const std::int64_t leadNs_;
  const std::int64_t wakeAheadNs_;
  std::int64_t requestNs_ = 0;  // the model time of the last request
};

}  // namespace console
