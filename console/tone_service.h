#pragma once
// Tones on the speaker, queued and played in the background by the sound
// clock. A request waits only while two tones already wait behind the
// sounding one, so the program runs at most two tones ahead of the speaker;
// every request checks the keyboard watch while it waits.
//
// A request is made at the PC's moment for it, the moment its room opens,
// and never before the clock has reached that moment. While paced, the
// program does not wake for each of them: it sleeps a wake interval, then
// catches up with every request whose moment has come, at that moment, so
// the keys, the screen and the files follow the PC's timeline a little
// late. The speaker is handed each tone as it is requested, never one
// ahead of its request, and so at most the timeline's catch-up after the
// tone's start: a speaker that plays a little further behind the schedule
// sounds the PC's tones and no other whatever the program meets next. A
// wake that comes later than the catch-up allows stalls the PC by what it
// lacks.

#include <cstdint>

#include "console/keyboard.h"
#include "console/keyboard_watch.h"
#include "console/timeline.h"
#include "console/tone_queue.h"
#include "machine/machine.h"

namespace console {

// The timer channel 2 count for `frequencyHz`: 1193180 / f for 37..32767 Hz,
// 18 (a pitch above hearing, so a silence) for 0; anything else fails with
// "Illegal function call".
std::uint16_t toneDivisor(std::int16_t frequencyHz);

class ToneService {
 public:
  ToneService(machine::Machine& machine, Timeline& timeline, Keyboard& keyboard, KeyboardWatch& watch);

  // Queues a tone of `durationTicks` clock ticks (played as 33/32 of that in
  // sound units); a duration of 0 stops every tone instead.
  void playTone(std::int16_t frequencyHz, float durationTicks);
  // Empties the queue and silences the speaker at once.
  void stopAll();
  // Sleeps until the queued tones have played out (before the bell sounds).
  void waitForSilence();

  // Test seam: the queue as the sound clock has played it up to the PC's
  // present, for the unit tests and benchmarks; the program never asks.
  const ToneQueue& queue();

 private:
  std::int64_t waitForRoom();
  // Sleeps until the PC's moment `roomNs` has come, or later on the wake grid.
  void sleepTowards(std::int64_t roomNs, std::int64_t clockNs);
  std::int64_t pacedWakeNs(std::int64_t roomNs) const;
  void showFrame(std::int64_t clockNs);

  machine::Machine& machine_;
  Timeline& timeline_;
  Keyboard& keyboard_;
  KeyboardWatch& watch_;
  ToneQueue queue_;
  const std::int64_t wakeNs_;     // the machine's wake interval while paced
  std::int64_t lastWakeNs_ = 0;   // when the last paced sleep ended
  std::int64_t lastFrameNs_ = 0;  // when the last frame of the running program was drawn
  std::uint16_t lastUnits_ = 0;   // the length of the last tone requested: the requests' cadence
};

}  // namespace console
