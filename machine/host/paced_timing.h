#pragma once
// How the host machine paces a run: how often the program wakes, how far
// the PC's present may fall behind the clock while it catches up, and how
// long after the PC's moment the speaker sounds a tone. The simulator's
// timeline tests run with the same figures.

#include <cstdint>

#include "machine/timing.h"

namespace machine::host {

// While paced, the program wakes about this often, catches up with the
// tone requests whose moment has come and draws one frame: a little more
// than 60 a second, so that with the wake-up's own delay everything still
// shows within a 60 Hz frame of its moment.
inline constexpr std::int64_t pacedWakeIntervalNs = 1'000'000'000 / 64;

// The PC's present lies at most this far behind the clock; a program
// further behind (a slow disk, a slow read) stalled, and the PC with it. A
// wake comes a wake interval after the last, moved by up to half a unit to
// the moment of a request: this leaves some 2.5 ms for its own delay, and
// a wake later still stalls the PC by what it lacks (console/timeline.h).
inline constexpr std::int64_t pacedCatchUpNs = 19'000'000;

// A tone starts a unit after its request at the earliest, so it is handed
// over at most this long after its start.
inline constexpr std::int64_t lateToneNs = pacedCatchUpNs - soundUnitsToNs(1);

// The speaker sounds the schedule this long after the PC's moments: about
// a frame. The sound thread has the difference to write a tone handed over
// as late as can be; a stop reaches it before what it silences has played.
inline constexpr std::int64_t toneDelayNs = 20'000'000;

static_assert(pacedCatchUpNs > pacedWakeIntervalNs + soundUnitsToNs(1) / 2);
static_assert(toneDelayNs - lateToneNs >= 2'000'000);
static_assert(pacedCatchUpNs < toneDelayNs);

}  // namespace machine::host
