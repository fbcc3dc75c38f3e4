// What one sleep and wake-up costs on this machine: a bare loop that sleeps
// to a deadline one sound unit after the last, 1,000 times, and nothing else.
// The help screen and the runs wake once a character or line at this pace,
// so this CPU share is the floor under theirs.

#include <benchmark/benchmark.h>
#include <time.h>

#include "machine/timing.h"

namespace {

constexpr int wakeCount = 1000;

std::int64_t nowNs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void OneSleepPerSoundUnit(benchmark::State& state) {
  for (auto _ : state) {
    const std::int64_t cpuStartNs = nowNs(CLOCK_PROCESS_CPUTIME_ID);
    const std::int64_t wallStartNs = nowNs(CLOCK_MONOTONIC);
    for (int k = 1; k <= wakeCount; ++k) {
      const std::int64_t deadlineNs = wallStartNs + machine::soundUnitsToNs(k);
      const timespec deadline{static_cast<time_t>(deadlineNs / 1'000'000'000), static_cast<long>(deadlineNs % 1'000'000'000)};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
      }
    }
    const double cpuNs = static_cast<double>(nowNs(CLOCK_PROCESS_CPUTIME_ID) - cpuStartNs);
    const double wallNs = static_cast<double>(nowNs(CLOCK_MONOTONIC) - wallStartNs);
    state.counters["cpu_percent_of_wall"] = 100.0 * cpuNs / wallNs;
    state.counters["cpu_us_per_wake"] = cpuNs / wakeCount / 1e3;
  }
}

BENCHMARK(OneSleepPerSoundUnit)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
