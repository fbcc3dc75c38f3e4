#pragma once
// The speaker on ALSA's "default" PCM. A sound thread plays the tone
// schedule a fixed delay behind CLOCK_MONOTONIC (the clock ToneSpan times
// are read from). The program hands each tone over once it has requested
// it, at most `lateToneNs` after the tone's start, so the thread renders a
// stretch of the schedule only once that long has passed beyond it: the
// speaker sounds the requested tones and no other, however the program
// stalls within that bound, and a stall beyond it is silence, as the PC's.
// The device plays what is rendered a period and a margin later still, and
// is written a period at a time, as it asks; after a short idle spell the
// thread drains and closes it and sleeps until the next tone.
//
// The thread starts with the first tone, and loads the sound library only
// where a device may be (sound_config_files.h). Without a usable device
// (none, busy, failed, or a configuration that is not safe to read), or
// without a thread to play on, it plays nothing: the timing is the tone
// queue's, so the program runs the same.
//
// The program never waits on the device while it runs. The sound thread
// calls the library only with its lock released, so a device that blocks
// (a plugin writing into a FIFO nobody reads) holds up that thread alone;
// tones it can no longer play are let go as new ones come. At the end the
// thread plays what the program sounded up to its end and is given until
// that has played, or is left behind, held up in the device, to end with
// the process.

#include <cstdint>
#include <memory>
#include <thread>

#include "machine/machine.h"

namespace machine::host {

class AlsaSpeaker final : public Speaker {
 public:
  static constexpr unsigned rateHz = 48000;

  explicit AlsaSpeaker(std::int64_t lateToneNs);
  ~AlsaSpeaker() override;
  AlsaSpeaker(const AlsaSpeaker&) = delete;
  AlsaSpeaker& operator=(const AlsaSpeaker&) = delete;

  void play(const ToneSpan& tone) override;
  void stopAll(std::int64_t nowNs) override;

 private:
  class Player;  // the sound thread's state, which outlives the speaker when the thread is left behind

  void start();

  const std::int64_t lateToneNs_;
  std::shared_ptr<Player> player_;
  std::thread thread_;
  bool started_ = false;  // the thread has been asked for (it may not have been had)
};

}  // namespace machine::host
