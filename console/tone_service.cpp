#include "console/tone_service.h"

#include <algorithm>
#include <cmath>

#include "machine/timing.h"
#include "runtime/failure.h"
#include "runtime/numbers.h"

namespace console {

using runtime::FailureKind;
using runtime::raiseFailure;
using runtime::roundHalfEven;

namespace {
constexpr double maxDurationTicks = 65535;
constexpr double maxUnits = 65535;
constexpr double stepsPerTick = 22;  // a duration is counted in 1/22 tick steps
constexpr std::int16_t lowestFrequencyHz = 37;
constexpr std::uint16_t silenceDivisor = 18;
// A wait for room longer than this beyond the lead (the sleep between two
// bursts) is one the user sees: show the screen first.
constexpr std::int64_t visibleWaitNs = machine::ticksToNs(1);
}  // namespace

std::uint16_t toneDivisor(std::int16_t frequencyHz) {
  if (frequencyHz == 0) return silenceDivisor;
  if (frequencyHz < lowestFrequencyHz) raiseFailure(FailureKind::illegalFunctionCall);
  return static_cast<std::uint16_t>(machine::timerInputHz / frequencyHz);
}

// The sleep before a burst ends a quarter of a burst before the room is
// needed, so that a wake-up that comes late finds tones still queued.
ToneService::ToneService(machine::Machine& machine, Keyboard& keyboard, KeyboardWatch& watch)
    : machine_(machine),
      keyboard_(keyboard),
      watch_(watch),
      leadNs_(machine.paceBurstNs() + machine.paceBurstNs() / 4),
      wakeAheadNs_(machine.paceBurstNs() / 4) {}

std::int64_t ToneService::advanceQueue() {
  const std::int64_t atNs = std::max(machine_.clock().nowNs(), requestNs_);
  queue_.advanceTo(atNs);
  return atNs;
}

const ToneQueue& ToneService::queue() {
  advanceQueue();
  return queue_;
}

void ToneService::playTone(std::int16_t frequencyHz, float durationTicks) {
  if (std::signbit(durationTicks)) raiseFailure(FailureKind::illegalFunctionCall);
  if (durationTicks == 0) {
    stopAll();
    return;
  }
  const double ticks = durationTicks;
  if (!(roundHalfEven(ticks) <= maxDurationTicks)) raiseFailure(FailureKind::illegalFunctionCall);
  const double steps = std::min(roundHalfEven(ticks * stepsPerTick), maxUnits);
  if (steps == 0) return;

  waitForRoom();
  const std::uint16_t divisor = toneDivisor(frequencyHz);
  const auto units = static_cast<std::uint16_t>(std::min(steps + std::floor(steps / 2), maxUnits));
  const machine::ToneSpan span = queue_.append({units, divisor}, requestNs_);
  machine_.speaker().play(span);
}

// At least one check. Room that opens within the lead is taken at once, at
// the moment it opens (no time passes, so a second check would find nothing
// new); beyond it the program sleeps until the lead is nearly used up (or a
// key arrives), then takes the next burst.
void ToneService::waitForRoom() {
  for (;;) {
    watch_.check();
    const std::int64_t nowNs = machine_.clock().nowNs();
    const std::int64_t atNs = std::max(nowNs, requestNs_);
    queue_.advanceTo(atNs);
    if (queue_.hasRoom()) {
      requestNs_ = atNs;
      return;
    }
    const std::int64_t roomAtNs = queue_.roomAtNs(atNs);
    if (roomAtNs - nowNs <= leadNs_) {
      requestNs_ = roomAtNs;
      queue_.advanceTo(roomAtNs);
      return;
    }
    if (roomAtNs - nowNs - leadNs_ > visibleWaitNs) machine_.display().present();
    keyboard_.sleepUntil(roomAtNs - wakeAheadNs_);
  }
}

void ToneService::stopAll() {
  queue_.stopAll();
  const std::int64_t nowNs = machine_.clock().nowNs();
  requestNs_ = std::min(requestNs_, nowNs);  // what was scheduled ahead of the clock is dropped with the rest
  machine_.speaker().stopAll(nowNs);
}

void ToneService::waitForSilence() {
  for (;;) {
    const std::int64_t atNs = advanceQueue();
    if (!queue_.soundRunning()) return;
    keyboard_.sleepUntil(queue_.silenceAtNs(atNs));
  }
}

}  // namespace console
