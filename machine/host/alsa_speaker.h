#pragma once
// The speaker on ALSA's "default" PCM. A sound thread follows the tone
// schedule against CLOCK_MONOTONIC (the clock ToneSpan times are read
// from) and writes the square wave a fixed latency behind it: the buffer
// plus one period, so a tone is always handed over before its first
// sample is due. Between tones it writes silence; after a short idle spell
// it drains and closes the device and sleeps until the next tone. Without
// a usable device (none, busy, or failed), or without a thread to play on,
// it plays nothing: the timing is the tone queue's, so the program runs the same.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "machine/host/tone_renderer.h"
#include "machine/machine.h"

typedef struct _snd_pcm snd_pcm_t;  // as <alsa/pcm.h> declares it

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
  void run();
  // Opens the device if needed and starts a stream at `nowNs`; false without a device.
  bool startStream(std::unique_lock<std::mutex>& lock, std::int64_t nowNs);
  void beginStreamTiming(std::int64_t nowNs, std::int64_t firstToneNs);
  void writeChunk(std::unique_lock<std::mutex>& lock, std::int64_t frames);
  void writeFrames(const std::int16_t* samples, std::int64_t frames);
  void correctDrift();
  void closeDevice(bool drain);
  bool openDevice();
  void cutScheduleAt(std::int64_t nowNs);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<ToneSpan> schedule_;  // guarded by mutex_
  std::int64_t lastToneEndNs_ = 0;  // guarded by mutex_
  bool quitting_ = false;           // guarded by mutex_
  bool waitingForTones_ = false;    // guarded by mutex_: the thread sleeps until play() wakes it
  std::int64_t noDeviceUntilNs_ = 0;  // guarded by mutex_: a device that failed is not tried before then

  // The sound thread's own state.
  snd_pcm_t* pcm_ = nullptr;
  unsigned channels_ = 1;
  std::int64_t bufferFrames_ = 0;
  std::int64_t chunkFrames_ = 0;  // frames rendered and written per wake-up
  std::int64_t latencyNs_ = 0;
  std::int64_t playOriginNs_ = 0;    // when frame 0 of the stream sounds
  std::int64_t renderOriginNs_ = 0;  // the schedule time rendered into frame 0
  std::int64_t framesWritten_ = 0;
  std::int64_t renderedUpToNs_ = 0;  // schedule time up to which samples have been written
  ToneRenderer renderer_{rateHz};
  std::vector<std::int16_t> mono_;
  std::vector<std::int16_t> interleaved_;

  std::thread thread_;
};

}  // namespace machine::host
