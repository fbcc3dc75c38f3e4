#pragma once
// The speaker on ALSA's "default" PCM. A sound thread follows the tone
// schedule against CLOCK_MONOTONIC (the clock ToneSpan times are read
// from) and writes the square wave a fixed latency behind it: the buffer
// plus one period, so a tone is always handed over before its first
// sample is due. Between tones it writes silence; after a short idle spell
// it drains and closes the device and sleeps until the next tone. Without
// a usable device (none, busy, failed, or a configuration that is not safe
// to read), or without a thread to play on, it plays nothing: the timing is
// the tone queue's, so the program runs the same.
//
// The program never waits on the device. The sound thread calls the
// library only with its lock released, so a device that blocks (a plugin
// writing into a FIFO nobody reads) holds up that thread alone; tones it
// can no longer play are let go as new ones come, and at the end the
// thread is given a few milliseconds to close the device, then left behind
// to end with the process.

#include <memory>
#include <thread>

#include "machine/machine.h"

namespace machine::host {

class AlsaSpeaker final : public Speaker {
 public:
  static constexpr unsigned rateHz = 48000;

  AlsaSpeaker();
  ~AlsaSpeaker() override;
  AlsaSpeaker(const AlsaSpeaker&) = delete;
  AlsaSpeaker& operator=(const AlsaSpeaker&) = delete;

  void play(const ToneSpan& tone) override;
  void stopAll(std::int64_t nowNs) override;

 private:
  class Player;  // the sound thread's state, which outlives the speaker when the thread is left behind

  std::shared_ptr<Player> player_;
  std::thread thread_;
};

}  // namespace machine::host
