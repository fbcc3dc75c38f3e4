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
// A wait for room longer than this is one the user sees: show the screen first.
constexpr std::int64_t visibleWaitNs = machine::ticksToNs(1);
}  // namespace

std::uint16_t toneDivisor(std::int16_t frequencyHz) {
  if (frequencyHz == 0) return silenceDivisor;
  if (frequencyHz < lowestFrequencyHz) raiseFailure(FailureKind::illegalFunctionCall);
  return static_cast<std::uint16_t>(machine::timerInputHz / frequencyHz);
}

ToneService::ToneService(machine::Machine& machine, Keyboard& keyboard, KeyboardWatch& watch)
    : machine_(machine), keyboard_(keyboard), watch_(watch) {}

const ToneQueue& ToneService::queue() {
  queue_.advanceTo(machine_.clock().nowNs());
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
  const machine::ToneSpan span = queue_.append({units, divisor}, machine_.clock().nowNs());
  machine_.speaker().play(span);
}

// At least one check, then asleep until the sound clock makes room or a key arrives.
void ToneService::waitForRoom() {
  for (;;) {
    watch_.check();
    const std::int64_t nowNs = machine_.clock().nowNs();
    queue_.advanceTo(nowNs);
    if (queue_.hasRoom()) return;
    const std::int64_t roomAtNs = queue_.roomAtNs(nowNs);
    if (roomAtNs - nowNs > visibleWaitNs) machine_.display().present();
    keyboard_.sleepUntil(roomAtNs);
  }
}

void ToneService::stopAll() {
  queue_.stopAll();
  machine_.speaker().stopAll(machine_.clock().nowNs());
}

void ToneService::waitForSilence() {
  for (;;) {
    const std::int64_t nowNs = machine_.clock().nowNs();
    queue_.advanceTo(nowNs);
    if (!queue_.soundRunning()) return;
    keyboard_.sleepUntil(queue_.silenceAtNs(nowNs));
  }
}

}  // namespace console
