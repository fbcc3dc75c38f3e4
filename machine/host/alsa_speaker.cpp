#include "machine/host/alsa_speaker.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "machine/host/monotonic_clock.h"
#include "machine/host/signal_free_thread.h"
#include "machine/host/sound_config_files.h"
#include "machine/host/tone_renderer.h"

namespace machine::host {

namespace {

constexpr const char* deviceName = "default";
// The device buffer; ALSA cuts it into four periods. The schedule is played
// the buffer plus one period behind, well under 20 ms.
constexpr unsigned bufferLatencyUs = 12000;
constexpr std::int64_t idleCloseNs = 250'000'000;      // silence streamed before the device is let go
constexpr std::int64_t reopenDelayNs = 2'000'000'000;  // a device that failed is tried again after this
constexpr std::int64_t maxCatchUpNs = 50'000'000;      // a slow open may delay a stream this much, no more
constexpr auto exitGrace = std::chrono::milliseconds(10);  // the end waits this long for the device to close
constexpr std::int64_t driftToleranceNs = 2'000'000;
constexpr std::int64_t noTone = std::numeric_limits<std::int64_t>::max();

// std::chrono::steady_clock is CLOCK_MONOTONIC on Linux.
std::chrono::steady_clock::time_point steadyAt(std::int64_t ns) {
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

// ALSA's messages would be printed over the program's screen.
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

class AlsaSpeaker::Player {
 public:
  Player() : configFiles_(soundConfigFiles(soundConfigPlacesOfProcess())) {}

  void run();
  void play(const ToneSpan& tone);
  void stopAll(std::int64_t nowNs);
  // Asks the thread to close the device and end; true once it has, within `grace`.
  bool quit(std::chrono::milliseconds grace);

 private:
  // Opens the device if needed and starts a stream at `nowNs`; false without a device.
  bool startStream(std::unique_lock<std::mutex>& lock, std::int64_t nowNs);
  void beginStreamTiming(std::int64_t nowNs, std::int64_t firstToneNs);
  void writeChunk(std::unique_lock<std::mutex>& lock, std::int64_t frames);
  void writeFrames(const std::int16_t* samples, std::int64_t frames);
  void correctDrift();
  void closeDevice(bool drain);
  bool openDevice();
  void cutScheduleAt(std::int64_t nowNs);

  const std::vector<std::string> configFiles_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<ToneSpan> schedule_;  // guarded by mutex_
  std::int64_t lastToneEndNs_ = 0;  // guarded by mutex_
  bool quitting_ = false;           // guarded by mutex_
  bool finished_ = false;           // guarded by mutex_: the device is closed and the thread ends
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
};

AlsaSpeaker::AlsaSpeaker() {
  static std::once_flag silenced;
  std::call_once(silenced, [] { snd_lib_error_set_handler(ignoreAlsaError); });
  try {
    player_ = std::make_shared<Player>();
    thread_ = startSignalFreeThread([player = player_] { player->run(); });
  } catch (const std::exception&) {
    // No thread to be had (a process limit): the speaker stays silent and the pace is the tone queue's.
  }
}

// A thread held up inside the device is left to end with the process; it
// holds its own share of the player.
AlsaSpeaker::~AlsaSpeaker() {
  if (!thread_.joinable()) return;
  if (player_->quit(exitGrace)) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

void AlsaSpeaker::play(const ToneSpan& tone) {
  if (thread_.joinable()) player_->play(tone);
}

void AlsaSpeaker::stopAll(std::int64_t nowNs) {
  if (thread_.joinable()) player_->stopAll(nowNs);
}

bool AlsaSpeaker::Player::quit(std::chrono::milliseconds grace) {
  std::unique_lock lock(mutex_);
  quitting_ = true;
  wake_.notify_all();
  return ended_.wait_for(lock, grace, [this] { return finished_; });
}

void AlsaSpeaker::Player::play(const ToneSpan& tone) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    if (tone.startNs < noDeviceUntilNs_) return;  // no device to play it on: not worth a wake-up
    // Tones too old to catch up with never sound; a thread held up in the device leaves them here.
    const std::int64_t lostBeforeNs = monotonicNs() - maxCatchUpNs;
    while (!schedule_.empty() && schedule_.front().endNs < lostBeforeNs) schedule_.pop_front();
    schedule_.push_back(tone);
    lastToneEndNs_ = std::max(lastToneEndNs_, tone.endNs);
    wake = waitingForTones_;  // a streaming thread picks the tone up by itself
  }
  if (wake) wake_.notify_all();
}

void AlsaSpeaker::Player::stopAll(std::int64_t nowNs) {
  const std::lock_guard lock(mutex_);
  cutScheduleAt(nowNs);
}

void AlsaSpeaker::Player::cutScheduleAt(std::int64_t nowNs) {
  std::erase_if(schedule_, [nowNs](const ToneSpan& tone) { return tone.startNs >= nowNs; });
  for (ToneSpan& tone : schedule_) tone.endNs = std::min(tone.endNs, nowNs);
  lastToneEndNs_ = std::min(lastToneEndNs_, nowNs);
}

// At the end the stream is cut where it stands: what the device still holds
// is a few milliseconds of sound the program has already stopped.
void AlsaSpeaker::Player::run() {
  std::unique_lock lock(mutex_);
  while (!quitting_) {
    if (!pcm_) {
      waitingForTones_ = true;
      wake_.wait(lock, [this] { return quitting_ || !schedule_.empty(); });
      waitingForTones_ = false;
      if (quitting_) break;
      if (!startStream(lock, monotonicNs())) schedule_.clear();  // no device: these tones pass in silence
      continue;
    }
    const std::int64_t renderNs = renderer_.frameNs(renderOriginNs_, framesWritten_);
    while (!schedule_.empty() && schedule_.front().endNs <= renderNs) schedule_.pop_front();
    if (schedule_.empty() && renderNs >= lastToneEndNs_ + idleCloseNs) {
      lock.unlock();
      closeDevice(true);
      lock.lock();
      continue;
    }
    // Top the device buffer up, never past full: sleep until a chunk's room has been played.
    const std::int64_t playedFrames = renderer_.framesBetween(playOriginNs_, monotonicNs());
    if (playedFrames + bufferFrames_ - framesWritten_ < chunkFrames_) {
      wake_.wait_until(lock, steadyAt(renderer_.frameNs(playOriginNs_, framesWritten_ + chunkFrames_ - bufferFrames_)));
      continue;
    }
    writeChunk(lock, chunkFrames_);
  }
  lock.unlock();
  if (pcm_) closeDevice(false);
  lock.lock();
  finished_ = true;
  ended_.notify_all();
}

bool AlsaSpeaker::Player::startStream(std::unique_lock<std::mutex>& lock, std::int64_t nowNs) {
  if (nowNs < noDeviceUntilNs_) return false;
  lock.unlock();
  const bool safe = soundConfigFilesSafe(configFiles_);
  const bool opened = safe && openDevice();
  lock.lock();
  if (!safe) {
    noDeviceUntilNs_ = noTone;  // never read: the run stays silent
    return false;
  }
  if (!opened) {
    noDeviceUntilNs_ = monotonicNs() + reopenDelayNs;
    return false;
  }
  beginStreamTiming(monotonicNs(), schedule_.empty() ? noTone : schedule_.front().startNs);
  return true;
}

// Frame 0 sounds now and carries the schedule `latencyNs_` ago, or the first
// tone if the device took longer than that to open.
void AlsaSpeaker::Player::beginStreamTiming(std::int64_t nowNs, std::int64_t firstToneNs) {
  playOriginNs_ = nowNs;
  framesWritten_ = 0;
  std::int64_t originNs = nowNs - latencyNs_;
  if (firstToneNs < originNs) originNs = std::max(firstToneNs, nowNs - maxCatchUpNs);
  renderOriginNs_ = std::max(originNs, renderedUpToNs_);
}

void AlsaSpeaker::Player::writeChunk(std::unique_lock<std::mutex>& lock, std::int64_t frames) {
  mono_.resize(static_cast<std::size_t>(frames));
  renderer_.render(schedule_, renderOriginNs_, framesWritten_, mono_);
  renderedUpToNs_ = renderer_.frameNs(renderOriginNs_, framesWritten_ + frames);
  lock.unlock();
  writeFrames(mono_.data(), frames);
  lock.lock();
}

void AlsaSpeaker::Player::writeFrames(const std::int16_t* samples, std::int64_t frames) {
  const std::int16_t* data = samples;
  if (channels_ == 2) {
    interleaved_.resize(static_cast<std::size_t>(frames) * 2);
    for (std::int64_t i = 0; i < frames; ++i) interleaved_[2 * i] = interleaved_[2 * i + 1] = samples[i];
    data = interleaved_.data();
  }
  std::int64_t done = 0;
  while (done < frames) {
    const snd_pcm_sframes_t written =
        snd_pcm_writei(pcm_, data + done * channels_, static_cast<snd_pcm_uframes_t>(frames - done));
    if (written >= 0) {
      done += written;
      continue;
    }
    if (snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) {
      closeDevice(false);
      const std::lock_guard lock(mutex_);
      noDeviceUntilNs_ = monotonicNs() + reopenDelayNs;
      schedule_.clear();
      return;
    }
    // An underrun: the device played everything it had, so the stream starts afresh now.
    beginStreamTiming(monotonicNs(), noTone);
    return;
  }
  framesWritten_ += frames;
  correctDrift();
}

// A device whose clock runs slower than the monotonic one holds more frames
// than the schedule expects; frame times move later to match. (A faster one
// runs dry and restarts the stream through the underrun path.)
void AlsaSpeaker::Player::correctDrift() {
  snd_pcm_sframes_t queuedFrames = 0;
  if (snd_pcm_delay(pcm_, &queuedFrames) < 0) return;
  const std::int64_t nowNs = monotonicNs();
  const std::int64_t expectedFrames = framesWritten_ - renderer_.framesBetween(playOriginNs_, nowNs);
  const std::int64_t excessFrames = queuedFrames - expectedFrames;
  if (renderer_.frameNs(0, excessFrames) > driftToleranceNs) playOriginNs_ += renderer_.frameNs(0, excessFrames);
}

bool AlsaSpeaker::Player::openDevice() {
  snd_pcm_t* pcm = nullptr;
  // Non-blocking, so that a busy device is refused at once instead of waited for.
  if (snd_pcm_open(&pcm, deviceName, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
  unsigned channels = 1;
  int result = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rateHz,
                                  1, bufferLatencyUs);
  if (result < 0) {
    channels = 2;
    result = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rateHz, 1,
                                bufferLatencyUs);
  }
  snd_pcm_uframes_t bufferFrames = 0;
  snd_pcm_uframes_t periodFrames = 0;
  if (result < 0 || snd_pcm_get_params(pcm, &bufferFrames, &periodFrames) < 0 || periodFrames == 0 ||
      snd_pcm_nonblock(pcm, 0) < 0) {
    snd_pcm_close(pcm);
    return false;
  }
  pcm_ = pcm;
  channels_ = channels;
  bufferFrames_ = static_cast<std::int64_t>(bufferFrames);
  const auto period = static_cast<std::int64_t>(periodFrames);
  // Half the buffer at a time halves the wake-ups and still leaves half a buffer against underruns.
  chunkFrames_ = std::max<std::int64_t>(1, bufferFrames_ / 2 / period) * period;
  latencyNs_ = renderer_.frameNs(0, bufferFrames_ + period);
  return true;
}

void AlsaSpeaker::Player::closeDevice(bool drain) {
  if (drain) snd_pcm_drain(pcm_);
  snd_pcm_close(pcm_);
  pcm_ = nullptr;
}

}  // namespace machine::host
