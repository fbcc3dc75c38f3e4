// 1,000 one-unit tones through the tone service in real time, at the host
// machine's wake interval: how far each tone's start lies from the ideal
// schedule (one sound unit apart from the first interrupt on), how long
// after its start each tone is handed over (the speaker plays that far
// behind the schedule at most), and the process's CPU time over the wall
// time of the run.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "console/services.h"
#include "machine/host/host_machine.h"
#include "machine/timing.h"
#include "tests/support/real_time_machine.h"

namespace {

constexpr int toneCount = 1000;

// Records each tone with the moment it was handed over.
class RecordingSpeaker final : public machine::Speaker {
 public:
  struct Handover {
    machine::ToneSpan tone;
    std::int64_t atNs;
  };
  explicit RecordingSpeaker(machine::Clock& clock) : clock_(clock) { handovers.reserve(toneCount); }
  void play(const machine::ToneSpan& tone) override { handovers.push_back({tone, clock_.nowNs()}); }
  // What is stopped was never played.
  void stopAll(std::int64_t atNs) override {
    std::erase_if(handovers, [atNs](const Handover& handover) { return handover.tone.startNs >= atNs; });
  }

  std::vector<Handover> handovers;

 private:
  machine::Clock& clock_;
};

std::int64_t cpuNs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void OneUnitTonesInRealTime(benchmark::State& state) {
  for (auto _ : state) {
    machine::host::MonotonicClock clock;
    RecordingSpeaker speaker(clock);
    testing_support::RealTimeMachine machine(speaker, machine::host::pacedWakeIntervalNs,
                                             machine::host::pacedCatchUpNs);
    console::Services services(machine);

    const std::int64_t cpuStartNs = cpuNs();
    const std::int64_t wallStartNs = clock.nowNs();
    for (int i = 0; i < toneCount; ++i) services.tones.playTone(100, 0.03f);
    services.tones.waitForSilence();
    const std::int64_t wallNs = clock.nowNs() - wallStartNs;
    const std::int64_t cpuUsedNs = cpuNs() - cpuStartNs;

    // The clock starts at the first request; tone k is due at interrupt k + 1.
    const std::int64_t clockStartNs = speaker.handovers.front().tone.startNs - machine::soundUnitsToNs(1);
    double startDeviationSumNs = 0;
    std::int64_t worstStartDeviationNs = 0;
    double lateSumNs = 0;
    std::int64_t mostLateNs = std::numeric_limits<std::int64_t>::min();
    for (int k = 0; k < toneCount; ++k) {
      const auto& handover = speaker.handovers[static_cast<std::size_t>(k)];
      const std::int64_t idealNs = clockStartNs + machine::soundUnitsToNs(k + 1);
      const std::int64_t deviationNs = std::abs(handover.tone.startNs - idealNs);
      startDeviationSumNs += static_cast<double>(deviationNs);
      worstStartDeviationNs = std::max(worstStartDeviationNs, deviationNs);
      const std::int64_t lateNs = handover.atNs - handover.tone.startNs;
      lateSumNs += static_cast<double>(lateNs);
      mostLateNs = std::max(mostLateNs, lateNs);
    }
    const double unitNs = static_cast<double>(machine::soundUnitsToNs(1));
    state.counters["start_dev_mean_units"] = startDeviationSumNs / toneCount / unitNs;
    state.counters["start_dev_worst_ms"] = static_cast<double>(worstStartDeviationNs) / 1e6;
    state.counters["late_mean_ms"] = lateSumNs / toneCount / 1e6;
    state.counters["late_most_ms"] = static_cast<double>(mostLateNs) / 1e6;
    state.counters["cpu_percent_of_wall"] = 100.0 * static_cast<double>(cpuUsedNs) / static_cast<double>(wallNs);
  }
}

BENCHMARK(OneUnitTonesInRealTime)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
