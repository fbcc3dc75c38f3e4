#include "machine/host/sound/alsa_speaker.h"

#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "machine/host/life/host_signals.h"
#include "machine/host/life/monotonic_clock.h"
#include "machine/host/life/signal_free_thread.h"
#include "machine/host/sound/sound_config_files.h"
#include "machine/host/sound/sound_library.h"
#include "machine/host/sound/tone_renderer.h"

namespace machine::host {

namespace {

constexpr const char* deviceName = "default";
// 42.7 ms: the device asks for this much at a time, so the thread wakes 23
// times a second; the delay is about twice that.
constexpr unsigned periodFrames = 2048;
constexpr unsigned bufferPeriods = 4;    // room enough for the whole delay
// What the device holds beyond a period when the thread comes to write the
// next one: the thread's own lateness on a busy machine.
constexpr std::int64_t wakeMarginNs = 10'000'000;
constexpr std::int64_t idleCloseNs = 250'000'000;      // silence streamed before the device is let go
constexpr std::int64_t reopenDelayNs = 2'000'000'000;  // a device that failed is tried again after this
constexpr std::int64_t keptScheduleNs = 250'000'000;   // tones older than this never sound: let go
constexpr std::int64_t exitMarginNs = 10'000'000;      // the end waits this much beyond the sound's own end
constexpr std::int64_t slowOpenNs = 100'000'000;       // a slow open may delay a stream this much, no more
constexpr std::int64_t driftToleranceNs = 2'000'000;
constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();

// std::chrono::steady_clock is CLOCK_MONOTONIC on Linux.
std::chrono::steady_clock::time_point steadyAt(std::int64_t ns) {
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

}  // namespace

class AlsaSpeaker::Player {
 public:
  explicit Player(std::int64_t lateToneNs) : lateToneNs_(lateToneNs), places_(soundConfigPlacesOfProcess()) {}

  void run();
  void play(const ToneSpan& tone);
  void stopAll(std::int64_t nowNs);
  // Asks the thread to play out what it has, close the device and end;
  // true once it has, in the time that takes.
  bool quit();

 private:
  // Opens the device if one is to be had and starts a stream at `nowNs`.
  bool startStream(std::unique_lock<std::mutex>& lock, std::int64_t nowNs);
  bool openDevice();
  void beginStreamTiming(std::int64_t nowNs, std::int64_t firstToneNs, std::int64_t renderedNs);
  void writeChunk(std::unique_lock<std::mutex>& lock, std::int64_t frames);
  void writeFrames(const std::int16_t* samples, std::int64_t frames);
  void correctDrift();
  // Closed once what it holds has played (the clock tells: a plugin that
  // takes its frames at once may never report a drain done).
  void closeDevice();
  // A call into the library, marked so that the end can tell a thread held up in it.
  template <typename Call>
  auto inDevice(Call call) {
    inDeviceSinceNs_ = monotonicNs();
    const auto result = call();
    inDeviceSinceNs_ = 0;
    return result;
  }

  const std::int64_t lateToneNs_;
  SoundConfigPlaces places_;
  const SoundLibrary* library_ = nullptr;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<ToneSpan> schedule_;   // guarded by mutex_
  std::int64_t lastToneEndNs_ = 0;  // guarded by mutex_
  std::int64_t delayNs_ = 0;        // guarded by mutex_: schedule time to sound, for the open stream
  bool quitting_ = false;           // guarded by mutex_
  bool finished_ = false;           // guarded by mutex_: the device is closed and the thread ends
  bool waitingForTones_ = false;    // guarded by mutex_: the thread sleeps until play() wakes it
  std::atomic<std::int64_t> noDeviceUntilNs_{0};  // a device that failed is not tried before then
  std::atomic<std::int64_t> inDeviceSinceNs_{0};  // when the thread's call into the library began; 0 outside one

  // The sound thread's own state.
  snd_pcm_t* pcm_ = nullptr;
  unsigned channels_ = 1;
  std::int64_t periodFrames_ = 0;
  std::int64_t bufferFrames_ = 0;
  std::int64_t playOriginNs_ = 0;    // when frame 0 of the stream sounds
  std::int64_t renderOriginNs_ = 0;  // the schedule time rendered into frame 0
  std::int64_t framesWritten_ = 0;
  ToneRenderer renderer_{rateHz};
  std::vector<std::int16_t> mono_;
  std::vector<std::int16_t> interleaved_;
};

AlsaSpeaker::AlsaSpeaker(std::int64_t lateToneNs) : lateToneNs_(lateToneNs) {}

// A thread held up inside the device is left to end with the process; it
// holds its own share of the player.
AlsaSpeaker::~AlsaSpeaker() {
  if (!thread_.joinable()) return;
  if (player_->quit()) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

void AlsaSpeaker::start() {
  started_ = true;
  try {
    player_ = std::make_shared<Player>(lateToneNs_);
    thread_ = startSignalFreeThread([player = player_] { player->run(); });
  } catch (const std::exception&) {
    // No thread to be had (a process limit): the speaker stays silent and the pace is the tone queue's.
  }
}

void AlsaSpeaker::play(const ToneSpan& tone) {
  if (!started_) start();
  if (thread_.joinable()) player_->play(tone);
}

void AlsaSpeaker::stopAll(std::int64_t nowNs) {
  if (thread_.joinable()) player_->stopAll(nowNs);
}

bool AlsaSpeaker::Player::quit() {
  std::unique_lock lock(mutex_);
  quitting_ = true;
  wake_.notify_all();
  // What the device holds plays out by the last tone's end and the delay,
  // unless a stop request asks for the end at once.
  const std::int64_t nowNs = monotonicNs();
  const std::int64_t untilNs = HostSignals::stopAsked()
                                   ? nowNs + exitMarginNs
                                   : std::clamp(lastToneEndNs_ + delayNs_, nowNs, nowNs + delayNs_) + exitMarginNs;
  for (;;) {
    if (finished_) return true;
    const std::int64_t sinceNs = inDeviceSinceNs_;
    const std::int64_t atNs = monotonicNs();
    if (atNs >= untilNs || (sinceNs != 0 && atNs - sinceNs > 2 * delayNs_ + exitMarginNs)) return false;
    ended_.wait_until(lock, steadyAt(std::min(untilNs, atNs + exitMarginNs / 2)));
  }
}

void AlsaSpeaker::Player::play(const ToneSpan& tone) {
  if (tone.startNs < noDeviceUntilNs_) return;  // no device to play it on: not worth a wake-up
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    // Tones too old to sound; a thread held up in the device leaves them here.
    const std::int64_t lostBeforeNs = tone.startNs - keptScheduleNs;
    while (!schedule_.empty() && schedule_.front().endNs < lostBeforeNs) schedule_.pop_front();
    schedule_.push_back(tone);
    lastToneEndNs_ = std::max(lastToneEndNs_, tone.endNs);
    wake = waitingForTones_;  // a streaming thread picks the tone up by itself
  }
  if (wake) wake_.notify_all();
}

void AlsaSpeaker::Player::stopAll(std::int64_t nowNs) {
  const std::lock_guard lock(mutex_);
  std::erase_if(schedule_, [nowNs](const ToneSpan& tone) { return tone.startNs >= nowNs; });
  for (ToneSpan& tone : schedule_) tone.endNs = std::min(tone.endNs, nowNs);
  lastToneEndNs_ = std::min(lastToneEndNs_, nowNs);
}

// Schedule time s is rendered once the clock has passed s + lateToneNs_, and
// sounds at s + delayNs_: the delay covers the lateness of a tone, a period
// and the margin. At the end what has been handed over is all there is, and
// is rendered at once.
void AlsaSpeaker::Player::run() {
  ::prctl(PR_SET_NAME, "sound");  // so that its share of the process can be told apart
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!pcm_) {
      if (quitting_ && schedule_.empty()) break;
      if (schedule_.empty()) {
        waitingForTones_ = true;
        wake_.wait(lock, [this] { return quitting_ || !schedule_.empty(); });
        waitingForTones_ = false;
      } else if (!startStream(lock, monotonicNs())) {
        schedule_.clear();  // no device: these tones pass in silence
      }
      continue;
    }
    const std::int64_t nowNs = monotonicNs();
    const std::int64_t renderedNs = renderer_.frameNs(renderOriginNs_, framesWritten_);
    while (!schedule_.empty() && schedule_.front().endNs <= renderedNs) schedule_.pop_front();
    if (!quitting_ && schedule_.empty() && renderedNs >= lastToneEndNs_ + idleCloseNs) {
      lock.unlock();
      closeDevice();  // its last tone played long ago
      lock.lock();
      continue;
    }
    const std::int64_t settledNs = quitting_ ? lastToneEndNs_ : nowNs - lateToneNs_;
    std::int64_t frames = renderer_.framesBetween(renderOriginNs_, settledNs) - framesWritten_;
    if (quitting_ && frames <= 0) break;  // within a frame of the end
    if (!quitting_) frames = frames / periodFrames_ * periodFrames_;
    if (frames <= 0) {
      wake_.wait_until(lock, steadyAt(renderer_.frameNs(renderOriginNs_, framesWritten_ + periodFrames_) + lateToneNs_));
      continue;
    }
    writeChunk(lock, frames);
  }
  if (pcm_) {
    // A buffer of silence behind the end pushes the last tones through a
    // plugin that holds a buffer back (a file's), and is cut by the close.
    const std::int64_t playedOutNs = renderer_.frameNs(playOriginNs_, framesWritten_);
    schedule_.clear();
    writeChunk(lock, bufferFrames_);
    while (monotonicNs() < playedOutNs) wake_.wait_until(lock, steadyAt(playedOutNs));
    lock.unlock();
    closeDevice();
    lock.lock();
  }
  finished_ = true;
  ended_.notify_all();
}

bool AlsaSpeaker::Player::startStream(std::unique_lock<std::mutex>& lock, std::int64_t nowNs) {
  if (nowNs < noDeviceUntilNs_) return false;
  lock.unlock();
  const bool mayExist = soundDeviceMayExist(places_);
  if (mayExist && !library_) library_ = loadSoundLibrary();
  if (library_ && places_.configDirectory.empty()) places_.configDirectory = library_->configDirectory();
  const bool safe = library_ && soundConfigFilesSafe(soundConfigFiles(places_));
  const bool opened = safe && openDevice();
  lock.lock();
  if (!mayExist || !library_ || !safe) {
    noDeviceUntilNs_ = !mayExist ? nowNs + reopenDelayNs : never;  // an unsafe configuration is never read
    return false;
  }
  if (!opened) {
    noDeviceUntilNs_ = monotonicNs() + reopenDelayNs;
    return false;
  }
  delayNs_ = lateToneNs_ + renderer_.frameNs(0, periodFrames_) + wakeMarginNs;
  beginStreamTiming(monotonicNs(), schedule_.empty() ? never : schedule_.front().startNs, 0);
  return true;
}

// Frame 0 sounds now and carries the schedule a delay ago, or the first
// tone if the device took longer than that to open, or what follows the
// frames already played, if the stream starts again after an underrun.
void AlsaSpeaker::Player::beginStreamTiming(std::int64_t nowNs, std::int64_t firstToneNs, std::int64_t renderedNs) {
  playOriginNs_ = nowNs;
  framesWritten_ = 0;
  const std::int64_t originNs = std::max(std::min(nowNs - delayNs_, firstToneNs), nowNs - delayNs_ - slowOpenNs);
  renderOriginNs_ = std::max(originNs, renderedNs);
}

void AlsaSpeaker::Player::writeChunk(std::unique_lock<std::mutex>& lock, std::int64_t frames) {
  mono_.resize(static_cast<std::size_t>(frames));
  renderer_.render(schedule_, renderOriginNs_, framesWritten_, mono_);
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
    const snd_pcm_sframes_t written = inDevice([&] {
      return library_->writei(pcm_, data + done * channels_, static_cast<snd_pcm_uframes_t>(frames - done));
    });
    if (written >= 0) {
      done += written;
      continue;
    }
    if (library_->recover(pcm_, static_cast<int>(written), 1) < 0) {
      closeDevice();
      noDeviceUntilNs_ = monotonicNs() + reopenDelayNs;
      const std::lock_guard lock(mutex_);
      schedule_.clear();
      return;
    }
    // An underrun: the device played everything it had, so the stream starts afresh now.
    beginStreamTiming(monotonicNs(), never, renderer_.frameNs(renderOriginNs_, framesWritten_ + done));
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
  if (library_->delay(pcm_, &queuedFrames) < 0) return;
  const std::int64_t nowNs = monotonicNs();
  const std::int64_t expectedFrames = framesWritten_ - renderer_.framesBetween(playOriginNs_, nowNs);
  const std::int64_t excessFrames = queuedFrames - expectedFrames;
  if (renderer_.frameNs(0, excessFrames) > driftToleranceNs) playOriginNs_ += renderer_.frameNs(0, excessFrames);
}

// The device starts to play at the first frame written, not when its buffer is full.
bool AlsaSpeaker::Player::openDevice() {
  snd_pcm_t* pcm = nullptr;
  // Non-blocking, so that a busy device is refused at once instead of waited for.
  if (inDevice([&] { return library_->open(&pcm, deviceName, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK); }) < 0)
    return false;
  constexpr unsigned bufferUs = static_cast<unsigned>(std::int64_t{bufferPeriods} * periodFrames * 1'000'000 / rateHz);
  unsigned channels = 1;
  const auto setParams = [&] {
    return library_->setParams(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rateHz, 1, bufferUs);
  };
  int result = inDevice(setParams);
  if (result < 0) {
    channels = 2;
    result = inDevice(setParams);
  }
  snd_pcm_uframes_t bufferFrames = 0;
  snd_pcm_uframes_t periodFramesGot = 0;
  snd_pcm_sw_params_t* software = nullptr;
  bool ready = result >= 0 && library_->getParams(pcm, &bufferFrames, &periodFramesGot) >= 0 && periodFramesGot > 0 &&
               library_->swParamsMalloc(&software) >= 0;
  ready = ready && library_->swParamsCurrent(pcm, software) >= 0 &&
          library_->swParamsSetStartThreshold(pcm, software, 1) >= 0 && library_->swParams(pcm, software) >= 0 &&
          library_->nonblock(pcm, 0) >= 0;
  if (software) library_->swParamsFree(software);
  if (!ready) {
    inDevice([&] { return library_->close(pcm); });
    return false;
  }
  pcm_ = pcm;
  channels_ = channels;
  periodFrames_ = static_cast<std::int64_t>(periodFramesGot);
  bufferFrames_ = static_cast<std::int64_t>(bufferFrames);
  return true;
}

void AlsaSpeaker::Player::closeDevice() {
  inDevice([&] { return library_->close(pcm_); });
  pcm_ = nullptr;
}

}  // namespace machine::host
