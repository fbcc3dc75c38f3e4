#pragma once
// The PC's time units, from its timer's input clock of 1193180 Hz.
// A clock tick is 65536 periods (18.2 per second); a sound unit is 2048
// periods (1/32 of a tick). All conversions round down to whole nanoseconds.

#include <cstdint>

namespace machine {

inline constexpr std::int64_t timerInputHz = 1193180;
inline constexpr std::int64_t periodsPerTick = 65536;
inline constexpr std::int64_t periodsPerSoundUnit = 2048;
inline constexpr std::int64_t nsPerSecond = 1'000'000'000;

// Timer periods to nanoseconds, split so that hours of periods never overflow.
constexpr std::int64_t periodsToNs(std::int64_t periods) {
  return periods / timerInputHz * nsPerSecond + periods % timerInputHz * nsPerSecond / timerInputHz;
}

constexpr std::int64_t ticksToNs(std::int64_t ticks) { return periodsToNs(ticks * periodsPerTick); }
constexpr std::int64_t soundUnitsToNs(std::int64_t units) { return periodsToNs(units * periodsPerSoundUnit); }

// Timer periods that have fully passed since time zero at `ns`.
constexpr std::int64_t nsToPeriods(std::int64_t ns) {
  return ns / nsPerSecond * timerInputHz + ns % nsPerSecond * timerInputHz / nsPerSecond;
}

}  // namespace machine
