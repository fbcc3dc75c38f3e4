#pragma once
// The speaker on ALSA's "default" PCM. A sound thread plays the tone
// schedule a fixed delay (`delayNs`) behind CLOCK_MONOTONIC, the clock
// ToneSpan times are read from. The program hands each tone over as it
// requests it, never one ahead, and at most `lateToneNs` after the tone's
// start; it calls handOver() before it goes to sleep, and the thread then
// writes what it was given: the tones as far as they are known, the
// silence between them. So it sounds the requested tones and no
// other, however the program stalls, and a stall longer than the delay is
// silence, as the PC's. A stop takes back the frames written past its
// moment that the device has not played yet.
//
// The thread wakes for the program's hand-overs alone while the tones come
// in time; by itself only for a tone longer than the device's buffer, when
// the device runs out of frames before the program hands over more (a
// stall: what the program was given meanwhile is written then), and once
// after the sound has ended, to let the device go.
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

  // A tone is handed over at most `lateToneNs` after its start and sounds
  // `delayNs` after it: the thread has the difference to write it.
  AlsaSpeaker(std::int64_t lateToneNs, std::int64_t delayNs);
  ~AlsaSpeaker() override;
  AlsaSpeaker(const AlsaSpeaker&) = delete;
  AlsaSpeaker& operator=(const AlsaSpeaker&) = delete;

  void play(const ToneSpan& tone) override;
  void stopAll(std::int64_t nowNs) override;
  // The program is about to sleep: the thread writes what it was handed.
  void handOver();

 private:
  class Player;  // the sound thread's state, which outlives the speaker when the thread is left behind

  void start();

  const std::int64_t lateToneNs_;
  const std::int64_t delayNs_;
  std::shared_ptr<Player> player_;
  std::thread thread_;
  bool started_ = false;  // the thread has been asked for (it may not have been had)
};

}  // namespace machine::host
