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
}  // namespace

std::uint16_t toneDivisor(std::int16_t frequencyHz) {
  if (frequencyHz == 0) return silenceDivisor;
  if (frequencyHz < lowestFrequencyHz) raiseFailure(FailureKind::illegalFunctionCall);
  return static_cast<std::uint16_t>(machine::timerInputHz / frequencyHz);
}

ToneService::ToneService(machine::Machine& machine, Timeline& timeline, Keyboard& keyboard, KeyboardWatch& watch)
    : machine_(machine), timeline_(timeline), keyboard_(keyboard), watch_(watch), wakeNs_(machine.paceWakeNs()) {}

const ToneQueue& ToneService::queue() {
  queue_.advanceTo(timeline_.nowNs());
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

  const std::int64_t atNs = waitForRoom();
  const std::uint16_t divisor = toneDivisor(frequencyHz);
  const auto units = static_cast<std::uint16_t>(std::min(steps + std::floor(steps / 2), maxUnits));
  lastUnits_ = units;
  machine_.speaker().play(queue_.append({units, divisor}, atNs));
}

// The PC checks the watch all through its wait for room, so a key counts at
// the moment it came, or at the room's moment when the program catches up
// with it later. At least one check; the result is the request's moment.
std::int64_t ToneService::waitForRoom() {
  for (;;) {
    const std::int64_t fromNs = timeline_.nowNs();
    const std::int64_t clockNs = machine_.clock().nowNs();  // read after it: never behind it
    queue_.advanceTo(fromNs);
    const std::int64_t roomNs = queue_.roomAtNs(fromNs);
    timeline_.advanceTo(std::min(roomNs, clockNs));
    if (watch_.check()) continue;  // it stood still: the room is looked for again from the pause's end
    if (roomNs <= clockNs) {
      queue_.advanceTo(roomNs);
      // A program that cannot keep pace never sleeps; it still shows a frame now and then.
      if (clockNs - lastFrameNs_ >= 2 * wakeNs_) showFrame(clockNs);
      return roomNs;
    }
    sleepTowards(roomNs, clockNs);
  }
}

void ToneService::sleepTowards(std::int64_t roomNs, std::int64_t clockNs) {
  const std::int64_t wakeNs = pacedWakeNs(roomNs);
  showFrame(clockNs);
  keyboard_.wakeAt(wakeNs);
  timeline_.resumeAfterPacedSleep();
  if (machine_.clock().nowNs() >= wakeNs) lastWakeNs_ = wakeNs;  // a key cut the sleep short otherwise
}

// A wake interval after the last wake, moved to the nearest moment of a
// request to come if the cadence holds: the frame drawn then shows the rows
// the PC has just written, and the wakes still come one a wake interval.
std::int64_t ToneService::pacedWakeNs(std::int64_t roomNs) const {
  const std::int64_t gridNs = lastWakeNs_ + wakeNs_;
  if (gridNs <= roomNs || lastUnits_ == 0) return std::max(roomNs, gridNs);
  const std::int64_t periodNs = machine::soundUnitsToNs(lastUnits_);
  const std::int64_t later = (gridNs - roomNs + periodNs / 2) / periodNs;
  // A nanosecond of rounding may put the moment after the sum; the margin keeps the wake past it.
  constexpr std::int64_t marginNs = 1'000;
  return later == 0 ? roomNs : roomNs + later * periodNs + marginNs;
}

void ToneService::showFrame(std::int64_t clockNs) {
  machine_.display().refresh();
  lastFrameNs_ = clockNs;
}

// At the PC's present: what the program caught up with since has not sounded on the PC.
void ToneService::stopAll() {
  queue_.stopAll();
  machine_.speaker().stopAll(timeline_.nowNs());
}

void ToneService::waitForSilence() {
  for (;;) {
    const std::int64_t atNs = timeline_.nowNs();
    queue_.advanceTo(atNs);
    if (!queue_.soundRunning()) return;
    keyboard_.sleepUntil(queue_.silenceAtNs(atNs));
  }
}

}  // namespace console
