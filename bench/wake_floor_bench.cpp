// What one sleep and wake-up costs on this machine: a bare loop that sleeps
// to a deadline one sound unit after the last, and does nothing else. A
// program woken once a tone pays at least this; one woken once a frame pays
// a tenth of it.
//
//     wake_floor_bench                      the Google benchmark: 1,000 wake-ups
//     wake_floor_bench --seconds=S          the loop for S seconds, as a pair to
//                                           a run measured at the same time;
//                                           prints its CPU and wall seconds

#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/timing.h"

namespace {

constexpr int wakeCount = 1000;

std::int64_t nowNs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct Spent {
  double cpuNs;
  double wallNs;
};

Spent sleepOncePerSoundUnit(std::int64_t wakes) {
  const std::int64_t cpuStartNs = nowNs(CLOCK_PROCESS_CPUTIME_ID);
  const std::int64_t wallStartNs = nowNs(CLOCK_MONOTONIC);
  for (std::int64_t k = 1; k <= wakes; ++k) {
    const std::int64_t deadlineNs = wallStartNs + machine::soundUnitsToNs(k);
    const timespec deadline{static_cast<time_t>(deadlineNs / 1'000'000'000),
                            static_cast<long>(deadlineNs % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
    }
  }
  return {static_cast<double>(nowNs(CLOCK_PROCESS_CPUTIME_ID) - cpuStartNs),
          static_cast<double>(nowNs(CLOCK_MONOTONIC) - wallStartNs)};
}

void OneSleepPerSoundUnit(benchmark::State& state) {
  for (auto _ : state) {
    const Spent spent = sleepOncePerSoundUnit(wakeCount);
    state.counters["cpu_percent_of_wall"] = 100.0 * spent.cpuNs / spent.wallNs;
    state.counters["cpu_us_per_wake"] = spent.cpuNs / wakeCount / 1e3;
  }
}

BENCHMARK(OneSleepPerSoundUnit)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* secondsFlag = "--seconds=";
  if (argc == 2 && std::strncmp(argv[1], secondsFlag, std::strlen(secondsFlag)) == 0) {
    const double seconds = std::atof(argv[1] + std::strlen(secondsFlag));
    const Spent spent = sleepOncePerSoundUnit(static_cast<std::int64_t>(seconds * 1e9 / machine::soundUnitsToNs(1)));
    std::printf("{\"cpu_seconds\": %.6f, \"wall_seconds\": %.6f}\n", spent.cpuNs / 1e9, spent.wallNs / 1e9);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
