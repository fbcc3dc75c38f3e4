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
#include "machine/host/life/thread_wake.h"
#include "machine/host/sound/sound_config_files.h"
#include "machine/host/sound/sound_library.h"
#include "machine/host/sound/tone_renderer.h"

namespace machine::host {

namespace {

constexpr const char* deviceName = "default";
// The device's buffer: the delay and the two tones queued ahead of the
// sounding one, with room to spare. A longer tone is written as the buffer
// empties.
constexpr unsigned bufferUs = 32'000;
constexpr std::int64_t idleCloseNs = 250'000'000;      // the device is let go this long after the sound ended
constexpr std::int64_t reopenDelayNs = 2'000'000'000;  // a device that failed is tried again after this
constexpr std::int64_t keptScheduleNs = 250'000'000;   // tones older than this never sound: let go
constexpr std::int64_t exitMarginNs = 10'000'000;      // the end waits this much beyond the sound's own end
constexpr std::int64_t slowOpenNs = 100'000'000;       // a slow open may delay a stream this much, no more
constexpr std::int64_t driftToleranceNs = 2'000'000;
constexpr std::int64_t driftCheckNs = 250'000'000;  // how often the device's clock is compared with ours
// The silence written after the last tone once no other can come, so that
// a device that runs dry stops on silence.
constexpr std::int64_t trailingSilenceNs = 500'000;
constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();

// std::chrono::steady_clock is CLOCK_MONOTONIC on Linux.
std::chrono::steady_clock::time_point steadyAt(std::int64_t ns) {
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

}  // namespace

class AlsaSpeaker::Player {
 public:
  Player(std::int64_t lateToneNs, std::int64_t delayNs)
      : lateToneNs_(lateToneNs),
        settleNs_(lateToneNs + trailingSilenceNs),
        delayNs_(delayNs),
        places_(soundConfigPlacesOfProcess()) {}

  void run();
  void play(const ToneSpan& tone);
  void stopAll(std::int64_t nowNs);
  void handOver();
  // Asks the thread to play out what it has, close the device and end;
  // true once it has, in the time that takes.
  bool quit();

 private:
  // Opens the device if one is to be had and starts a stream at `nowNs`.
  bool startStream(std::unique_lock<std::mutex>& lock, std::int64_t nowNs);
  bool openDevice();
  void beginStreamTiming(std::int64_t nowNs, std::int64_t firstToneNs, std::int64_t renderedNs);
  // Takes back what was written past a stop and has not played yet.
  void retract(std::unique_lock<std::mutex>& lock);
  // Writes the schedule as far as it is known and the device has room;
  // returns when the thread is next to wake by itself.
  std::int64_t refill(std::unique_lock<std::mutex>& lock, std::int64_t nowNs);
  // The frames of the schedule that are known at `nowNs`: the last tone's
  // end, and a little silence after it once no tone can come before.
  std::int64_t knownFrames(std::int64_t nowNs) const;
  std::int64_t playsOutNs() const { return renderer_.frameNs(playOriginNs_, framesWritten_); }
  void writeChunk(std::unique_lock<std::mutex>& lock, std::int64_t frames);
  void writeFrames(const std::int16_t* samples, std::int64_t frames);
  void correctDrift();
  // Closed once what it holds has played (the clock tells: a plugin that
  // takes its frames at once may never report a drain done).
  void closeDevice(std::unique_lock<std::mutex>& lock);
  // The thread sleeps without its lock until `wakeNs` or a wake.
  void waitUntil(std::unique_lock<std::mutex>& lock, std::int64_t wakeNs);
  // Wakes the waiting thread; the lock is released.
  void wakeThread(std::unique_lock<std::mutex>& lock);
  // A call into the library, marked so that the end can tell a thread held up in it.
  template <typename Call>
  auto inDevice(Call call) {
    inDeviceSinceNs_ = monotonicNs();
    const auto result = call();
    inDeviceSinceNs_ = 0;
    return result;
  }

  const std::int64_t lateToneNs_;
  // A stretch of the schedule is settled this long after it: no tone can
  // come that starts in it, nor in the silence written after a last tone.
  const std::int64_t settleNs_;
  const std::int64_t delayNs_;
  SoundConfigPlaces places_;
  const SoundLibrary* library_ = nullptr;

  std::mutex mutex_;
  ThreadWake wake_;
  std::condition_variable ended_;
  // Guarded by mutex_:
  std::deque<ToneSpan> schedule_;  // handed over and not yet written whole
  std::int64_t lastToneEndNs_ = 0;
  std::int64_t writtenToNs_ = 0;           // the schedule time the frames written reach; 0 without a stream
  std::int64_t streamDelayNs_ = delayNs_;  // schedule time to sound (more than delayNs_ after a slow open)
  std::int64_t stopNs_ = never;            // a stop that frames written go beyond, for the thread to take them back
  std::int64_t threadWakeNs_ = never;      // when the waiting thread wakes by itself
  bool waiting_ = false;                   // the thread waits and has not been woken
  std::atomic<bool> handed_{false};        // tones handed over since the thread last wrote
  bool quitting_ = false;
  bool finished_ = false;                         // the device is closed and the thread ends
  std::atomic<std::int64_t> noDeviceUntilNs_{0};  // a device that failed is not tried before then
  std::atomic<std::int64_t> inDeviceSinceNs_{0};  // when the thread's call into the library began; 0 outside one

  // The sound thread's own state.
  snd_pcm_t* pcm_ = nullptr;
  unsigned channels_ = 1;
  std::int64_t bufferFrames_ = 0;
  std::int64_t playOriginNs_ = 0;    // when frame 0 of the stream sounds
  std::int64_t renderOriginNs_ = 0;  // the schedule time rendered into frame 0
  std::int64_t framesWritten_ = 0;
  std::int64_t driftCheckedNs_ = 0;
  ToneRenderer renderer_{rateHz};
  std::vector<std::int16_t> mono_;
  std::vector<std::int16_t> interleaved_;
};

AlsaSpeaker::AlsaSpeaker(std::int64_t lateToneNs, std::int64_t delayNs) : lateToneNs_(lateToneNs), delayNs_(delayNs) {}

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
    player_ = std::make_shared<Player>(lateToneNs_, delayNs_);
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

void AlsaSpeaker::handOver() {
  if (thread_.joinable()) player_->handOver();
}

bool AlsaSpeaker::Player::quit() {
  std::unique_lock lock(mutex_);
  quitting_ = true;
  wakeThread(lock);
  lock.lock();
  // What the device holds plays out by the last tone's end and the delay,
  // unless a stop request asks for the end at once.
  const std::int64_t nowNs = monotonicNs();
  const std::int64_t untilNs =
      HostSignals::stopAsked()
          ? nowNs + exitMarginNs
          : std::clamp(lastToneEndNs_ + streamDelayNs_, nowNs, nowNs + streamDelayNs_) + exitMarginNs;
  for (;;) {
    if (finished_) return true;
    const std::int64_t sinceNs = inDeviceSinceNs_;
    const std::int64_t atNs = monotonicNs();
    if (atNs >= untilNs || (sinceNs != 0 && atNs - sinceNs > 2 * streamDelayNs_ + exitMarginNs)) return false;
    ended_.wait_until(lock, steadyAt(std::min(untilNs, atNs + exitMarginNs / 2)));
  }
}

void AlsaSpeaker::Player::wakeThread(std::unique_lock<std::mutex>& lock) {
  const bool waiting = waiting_;
  waiting_ = false;
  lock.unlock();
  if (waiting) wake_.wake();
}

// Tones come in time order, each starting where the last ended or later.
// The thread wakes by itself once the schedule it has written is settled
// (no tone can come that starts before): a tone that starts no earlier is
// written then at the latest, in time, and the hand-over before the
// program's next sleep comes first as a rule.
void AlsaSpeaker::Player::play(const ToneSpan& tone) {
  if (tone.startNs < noDeviceUntilNs_) return;  // no device to play it on: not worth a wake-up
  std::unique_lock lock(mutex_);
  // Tones too old to sound; a thread held up in the device leaves them here.
  const std::int64_t lostBeforeNs = tone.startNs - keptScheduleNs;
  while (!schedule_.empty() && schedule_.front().endNs < lostBeforeNs) schedule_.pop_front();
  schedule_.push_back(tone);
  lastToneEndNs_ = std::max(lastToneEndNs_, tone.endNs);
  handed_ = true;
  if (tone.startNs + settleNs_ < threadWakeNs_) wakeThread(lock);
}

void AlsaSpeaker::Player::stopAll(std::int64_t nowNs) {
  std::unique_lock lock(mutex_);
  std::erase_if(schedule_, [nowNs](const ToneSpan& tone) { return tone.startNs >= nowNs; });
  for (ToneSpan& tone : schedule_) tone.endNs = std::min(tone.endNs, nowNs);
  lastToneEndNs_ = std::min(lastToneEndNs_, nowNs);
  if (writtenToNs_ > nowNs) {
    stopNs_ = std::min(stopNs_, nowNs);
    wakeThread(lock);
  }
}

void AlsaSpeaker::Player::handOver() {
  if (!handed_.load(std::memory_order_relaxed)) return;
  std::unique_lock lock(mutex_);
  if (handed_) wakeThread(lock);
}

void AlsaSpeaker::Player::run() {
  ::prctl(PR_SET_NAME, "sound");  // so that its share of the process can be told apart
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!pcm_) {
      if (schedule_.empty()) {
        if (quitting_) break;
        handed_ = false;
        waitUntil(lock, never);
      } else if (!startStream(lock, monotonicNs())) {
        schedule_.clear();  // no device: these tones pass in silence
      }
      continue;
    }
    if (stopNs_ != never) retract(lock);
    const std::int64_t nowNs = monotonicNs();
    std::int64_t wakeNs = refill(lock, nowNs);
    if (!pcm_) continue;    // the device failed
    if (handed_) continue;  // more came while the frames were written
    const bool allWritten = framesWritten_ >= knownFrames(nowNs);
    if (quitting_ && allWritten) {
      if (nowNs >= playsOutNs()) break;
      wakeNs = playsOutNs();
    } else if (allWritten && nowNs >= playsOutNs() + idleCloseNs) {
      schedule_.clear();  // all of it played long ago
      closeDevice(lock);
      continue;
    }
    if (wakeNs > nowNs) waitUntil(lock, wakeNs);
  }
  if (pcm_) closeDevice(lock);  // which hands a plugin what it holds back (a file's last buffer)
  finished_ = true;
  ended_.notify_all();
}

void AlsaSpeaker::Player::waitUntil(std::unique_lock<std::mutex>& lock, std::int64_t wakeNs) {
  threadWakeNs_ = wakeNs;
  waiting_ = true;
  const std::uint32_t token = wake_.prepare();
  lock.unlock();
  wake_.sleep(token, wakeNs == never ? ThreadWake::noDeadline : wakeNs);
  lock.lock();
  waiting_ = false;
  threadWakeNs_ = never;
}

// Schedule time s sounds at s + the stream's delay. What is known is
// written at once: the tones handed over (the last of them reach beyond
// the present) and the silences between them, so the device has frames
// until the last tone's end and the delay, while the next tones come.
std::int64_t AlsaSpeaker::Player::refill(std::unique_lock<std::mutex>& lock, std::int64_t nowNs) {
  handed_ = false;
  // A device that played all it had a while ago starts afresh: what was due since is past.
  if (knownFrames(nowNs) > framesWritten_ && playsOutNs() + (delayNs_ - lateToneNs_) < nowNs)
    beginStreamTiming(nowNs, never, renderer_.frameNs(renderOriginNs_, framesWritten_));
  const std::int64_t queuedFrames = framesWritten_ - renderer_.framesBetween(playOriginNs_, nowNs);
  const std::int64_t frames = std::min(knownFrames(nowNs) - framesWritten_, bufferFrames_ - queuedFrames);
  if (frames > 0) writeChunk(lock, frames);
  if (!pcm_) return never;
  if (framesWritten_ < knownFrames(nowNs))
    return playsOutNs() - renderer_.frameNs(0, bufferFrames_ / 2);  // a long tone
  const std::int64_t settledNs = renderer_.frameNs(renderOriginNs_, framesWritten_) + settleNs_;
  if (nowNs < settledNs) return settledNs;  // a tone handed meanwhile is written in time
  return playsOutNs() + idleCloseNs;
}

std::int64_t AlsaSpeaker::Player::knownFrames(std::int64_t nowNs) const {
  const bool settled = nowNs >= lastToneEndNs_ + settleNs_;
  return renderer_.framesBetween(renderOriginNs_, lastToneEndNs_ + (settled ? trailingSilenceNs : 0));
}

void AlsaSpeaker::Player::retract(std::unique_lock<std::mutex>& lock) {
  const std::int64_t excess =
      std::min(framesWritten_, framesWritten_ - renderer_.firstFrameFrom(renderOriginNs_, stopNs_));
  stopNs_ = never;
  if (excess <= 0) return;
  lock.unlock();
  const snd_pcm_sframes_t rewindable = inDevice([&] { return library_->rewindable(pcm_); });
  const snd_pcm_sframes_t rewound = rewindable > 0 ? inDevice([&] {
    return library_->rewind(pcm_, static_cast<snd_pcm_uframes_t>(std::min<std::int64_t>(excess, rewindable)));
  })
                                                   : 0;
  lock.lock();
  if (rewound > 0) framesWritten_ -= rewound;
  writtenToNs_ = renderer_.frameNs(renderOriginNs_, framesWritten_);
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
  beginStreamTiming(monotonicNs(), schedule_.empty() ? never : schedule_.front().startNs, 0);
  return true;
}

// Frame 0 sounds now and carries the schedule a delay ago, or the first
// tone if the device took longer than that to open, or what follows the
// frames already written, if the device ran dry before it was thought to.
void AlsaSpeaker::Player::beginStreamTiming(std::int64_t nowNs, std::int64_t firstToneNs, std::int64_t renderedNs) {
  playOriginNs_ = nowNs;
  framesWritten_ = 0;
  const std::int64_t originNs = std::max(std::min(nowNs - delayNs_, firstToneNs), nowNs - delayNs_ - slowOpenNs);
  renderOriginNs_ = std::max(originNs, renderedNs);
  streamDelayNs_ = playOriginNs_ - renderOriginNs_;
  writtenToNs_ = renderOriginNs_;
}

// A stop that comes while the frames are written finds them counted.
void AlsaSpeaker::Player::writeChunk(std::unique_lock<std::mutex>& lock, std::int64_t frames) {
  mono_.resize(static_cast<std::size_t>(frames));
  renderer_.render(schedule_, renderOriginNs_, framesWritten_, mono_);
  writtenToNs_ = renderer_.frameNs(renderOriginNs_, framesWritten_ + frames);
  lock.unlock();
  writeFrames(mono_.data(), frames);
  lock.lock();
  if (pcm_) writtenToNs_ = renderer_.frameNs(renderOriginNs_, framesWritten_);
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
    const snd_pcm_sframes_t written = inDevice(
        [&] { return library_->writei(pcm_, data + done * channels_, static_cast<snd_pcm_uframes_t>(frames - done)); });
    if (written >= 0) {
      done += written;
      continue;
    }
    if (library_->recover(pcm_, static_cast<int>(written), 1) < 0) {
      inDevice([&] { return library_->close(pcm_); });
      pcm_ = nullptr;
      noDeviceUntilNs_ = monotonicNs() + reopenDelayNs;
      const std::lock_guard lock(mutex_);
      schedule_.clear();
      writtenToNs_ = 0;
      return;
    }
    // An underrun: the device played everything it had, so the stream starts afresh now.
    const std::lock_guard lock(mutex_);
    beginStreamTiming(monotonicNs(), never, renderer_.frameNs(renderOriginNs_, framesWritten_ + done));
    return;
  }
  framesWritten_ += frames;
  correctDrift();
}

// A device whose clock runs slower than the monotonic one holds more frames
// than the schedule expects; frame times move later to match, a few times a
// second. (A faster one runs dry and restarts the stream through the
// underrun path.)
void AlsaSpeaker::Player::correctDrift() {
  const std::int64_t checkNs = monotonicNs();
  if (checkNs - driftCheckedNs_ < driftCheckNs) return;
  driftCheckedNs_ = checkNs;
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
  snd_pcm_uframes_t periodFrames = 0;
  snd_pcm_sw_params_t* software = nullptr;
  bool ready = result >= 0 && library_->getParams(pcm, &bufferFrames, &periodFrames) >= 0 && bufferFrames > 0 &&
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
  bufferFrames_ = static_cast<std::int64_t>(bufferFrames);
  return true;
}

void AlsaSpeaker::Player::closeDevice(std::unique_lock<std::mutex>& lock) {
  writtenToNs_ = 0;
  lock.unlock();
  inDevice([&] { return library_->close(pcm_); });
  lock.lock();
  pcm_ = nullptr;
  streamDelayNs_ = delayNs_;
}

}  // namespace machine::host
