#include "console/tone_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "console/services.h"
#include "machine/host/paced_timing.h"
#include "machine/sim/sim_machine.h"
#include "machine/timing.h"
#include "tests/unit/failure_of.h"

namespace console {
namespace {

using runtime::FailureKind;
using runtime::RunFailure;
using testing_support::failureOf;

using machine::soundUnitsToNs;
using machine::ToneSpan;

class ToneTest : public ::testing::Test {
 protected:
  std::int64_t now() { return machine.clock().nowNs(); }
  const std::vector<ToneSpan>& tones() { return machine.speaker().tones(); }
  void sleepUntil(std::int64_t ns) { machine.input().waitForEvent(ns); }

  machine::sim::SimMachine machine;
  Services services{machine};
};

TEST(ToneRequest, IsCheckedAndConvertedInOrder) {
  enum class Outcome { plays, nothing, fails };
  const struct {
    std::int16_t frequencyHz;
    float durationTicks;
    Outcome outcome;
    std::uint32_t units;
    std::uint16_t divisor;
  } cases[] = {
      {100, 0.03f, Outcome::plays, 1, 11931},
      {100, 0.05f, Outcome::plays, 1, 11931},
      {0, 0.05f, Outcome::plays, 1, 18},  // a silence of its length
      {37, 1, Outcome::plays, 33, 32248},
      {32767, 1, Outcome::plays, 33, 36},
      {100, 10, Outcome::plays, 330, 11931},
      {100, 1986, Outcome::plays, 65535, 11931},
      {100, 65535.4f, Outcome::plays, 65535, 11931},
      {100, 0.02f, Outcome::nothing, 0, 0},
      {36, 0.02f, Outcome::nothing, 0, 0},  // nothing to play, so the frequency is never looked at
      {36, 1, Outcome::fails, 0, 0},
      {-100, 1, Outcome::fails, 0, 0},
      {100, 65535.5f, Outcome::fails, 0, 0},
      {100, -0.5f, Outcome::fails, 0, 0},
      {100, -0.0f, Outcome::fails, 0, 0},
      {100, NAN, Outcome::fails, 0, 0},
  };
  for (const auto& c : cases) {
    machine::sim::SimMachine sim;
    Services fresh(sim);
    const std::int64_t startNs = sim.clock().nowNs();
    const std::optional<FailureKind> failure = failureOf([&] { fresh.tones.playTone(c.frequencyHz, c.durationTicks); });
    const auto& played = sim.speaker().tones();
    SCOPED_TRACE(testing::Message() << c.frequencyHz << " Hz, " << c.durationTicks << " ticks");
    EXPECT_EQ(failure.has_value(), c.outcome == Outcome::fails);
    if (failure) {
      EXPECT_EQ(*failure, FailureKind::illegalFunctionCall);
    }
    EXPECT_TRUE(sim.speaker().stops().empty());
    EXPECT_EQ(sim.clock().nowNs(), startNs);
    if (c.outcome != Outcome::plays) {
      EXPECT_TRUE(played.empty());
      EXPECT_FALSE(fresh.tones.queue().soundRunning());
      continue;
    }
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].units, c.units);
    EXPECT_EQ(played[0].divisor, c.divisor);
    EXPECT_EQ(played[0].startNs, startNs + soundUnitsToNs(1));
    EXPECT_EQ(played[0].endNs, startNs + soundUnitsToNs(1 + c.units));
  }
}

TEST_F(ToneTest, OneUnitRequestsRunTwoAheadThenOnePerUnit) {
  const std::int64_t t0 = now();
  std::vector<std::int64_t> returnedNs;
  for (int i = 0; i < 6; ++i) {
    services.tones.playTone(100, 0.03f);
    returnedNs.push_back(now() - t0);
  }
  const std::vector<std::int64_t> expectedNs = {
      0, 0, soundUnitsToNs(1), soundUnitsToNs(2), soundUnitsToNs(3), soundUnitsToNs(4)};
  EXPECT_EQ(returnedNs, expectedNs);
  ASSERT_EQ(tones().size(), 6u);
  for (std::size_t i = 0; i < tones().size(); ++i) {
    EXPECT_EQ(tones()[i].startNs, t0 + soundUnitsToNs(static_cast<std::int64_t>(i) + 1)) << i;
    EXPECT_EQ(tones()[i].endNs, t0 + soundUnitsToNs(static_cast<std::int64_t>(i) + 2)) << i;
  }
}

TEST_F(ToneTest, ALongToneHoldsTheThirdRequestUntilItsLastUnit) {
  const std::int64_t t0 = now();
  services.tones.playTone(100, 65535);
  services.tones.playTone(200, 0.03f);
  EXPECT_EQ(now(), t0);
  services.tones.playTone(300, 0.03f);
  EXPECT_EQ(now(), t0 + soundUnitsToNs(65535));  // taken at interrupt 1, one unit left at 65535
  EXPECT_EQ(services.tones.queue().unitsLeft(), 1);
  EXPECT_EQ(services.tones.queue().waitingTones(), 2);
  EXPECT_EQ(tones()[1].startNs, t0 + soundUnitsToNs(65536));
  EXPECT_EQ(tones()[2].startNs, t0 + soundUnitsToNs(65537));
}

TEST_F(ToneTest, ToneStartsStayOnTheGridOfTheClockStart) {
  const std::int64_t t0 = now();
  services.tones.playTone(100, 1);              // 33 units from interrupt 1
  sleepUntil(t0 + soundUnitsToNs(10) + 12345);  // between interrupts
  services.tones.playTone(200, 0.03f);          // appended while sounding: starts when the first ends
  EXPECT_EQ(tones()[1].startNs, t0 + soundUnitsToNs(34));

  // Once the ring has run dry the clock stops; the next tone restarts it from the request.
  const std::int64_t t1 = t0 + soundUnitsToNs(100) + 777;
  sleepUntil(t1);
  EXPECT_FALSE(services.tones.queue().soundRunning());
  services.tones.playTone(300, 0.03f);
  EXPECT_EQ(tones()[2].startNs, t1 + soundUnitsToNs(1));
}

TEST_F(ToneTest, ZeroDurationSilencesWhatSounds) {
  services.tones.playTone(100, 10);
  services.tones.playTone(200, 10);
  sleepUntil(now() + soundUnitsToNs(50));
  const std::int64_t stopNs = now();
  services.tones.playTone(100, 0);
  EXPECT_EQ(machine.speaker().stops(), std::vector<std::int64_t>{stopNs});
  EXPECT_FALSE(services.tones.queue().soundRunning());
  EXPECT_EQ(services.tones.queue().waitingTones(), 0);
  services.tones.playTone(300, 0.03f);
  EXPECT_EQ(tones().back().startNs, stopNs + soundUnitsToNs(1));
}

TEST_F(ToneTest, BadFrequencyFailsAfterTheWaitWithNothingQueued) {
  const std::int64_t t0 = now();
  services.tones.playTone(100, 0.03f);
  services.tones.playTone(100, 0.03f);
  EXPECT_THROW(services.tones.playTone(36, 1), RunFailure);
  EXPECT_EQ(now(), t0 + soundUnitsToNs(1));
  EXPECT_EQ(tones().size(), 2u);
  EXPECT_EQ(services.tones.queue().waitingTones(), 1);
}

TEST_F(ToneTest, TheBellWaitsForTheQueueToPlayOut) {
  const std::int64_t t0 = now();
  services.tones.playTone(100, 10);
  services.screen.writeText("\a", LineEnding::stayOnLine);
  EXPECT_EQ(machine.display().bellCount(), 1);
  EXPECT_EQ(now(), t0 + soundUnitsToNs(331));
}

// Paced, the program sleeps a wake interval at a time and catches up with
// the requests whose moment has come; the speaker, handed each tone as it is
// requested, sounds every tone as one sleep per request would, and each
// reaches it within the timeline's catch-up of its start.
struct Played {
  std::vector<ToneSpan> handed;
  std::vector<ToneSpan> heard;
  std::int64_t mostLateNs = 0;
  std::vector<std::int64_t> requestedNs;
  int sleeps = 0;
};

Played playSequence(std::int64_t wakeNs) {
  machine::sim::SimMachine sim;
  sim.setPace(wakeNs, wakeNs == 0 ? 0 : machine::host::pacedCatchUpNs);
  Services services(sim);
  Played played;
  const auto ones = [&](int count) {
    for (int i = 0; i < count; ++i) {
      services.tones.playTone(100, 0.03f);
      played.requestedNs.push_back(services.timeline.nowNs());
    }
  };
  ones(300);
  services.tones.playTone(200, 10);  // a long tone: the next requests wait for its last unit
  ones(100);
  for (int i = 0; i < 200; ++i) services.tones.playTone(static_cast<std::int16_t>(200 + 100 * (i % 68)), 0.03f);
  services.tones.waitForSilence();  // the ring runs dry and the clock stops, then a pause
  services.keyboard.sleepUntil(services.timeline.nowNs() + machine::ticksToNs(2));
  ones(50);
  services.tones.waitForSilence();
  played.handed = sim.speaker().tones();
  played.heard = sim.speaker().heard();
  played.mostLateNs = sim.speaker().mostLateNs();
  played.sleeps = sim.input().sleepCount();
  return played;
}

TEST(PacedTones, SameScheduleOneSleepPerWake) {
  const std::int64_t wakeNs = 1'000'000'000 / 64;
  const Played single = playSequence(0);
  const Played paced = playSequence(wakeNs);
  EXPECT_EQ(paced.handed, single.handed);
  EXPECT_EQ(paced.heard, single.heard);
  EXPECT_LE(paced.mostLateNs, machine::host::pacedCatchUpNs);
  EXPECT_EQ(paced.requestedNs, single.requestedNs);
  const std::int64_t spanNs = single.heard.back().endNs - single.heard.front().startNs;
  EXPECT_GT(single.sleeps, 600);
  EXPECT_LE(paced.sleeps, spanNs / wakeNs + 6);  // one a wake, one per long wait, the silences
}

// A request is made at its moment, at most a wake interval late, never before.
TEST(PacedTones, EachRequestComesAfterItsMomentWithinAWake) {
  const std::int64_t wakeNs = 1'000'000'000 / 64;
  machine::sim::SimMachine sim;
  sim.setPace(wakeNs, wakeNs == 0 ? 0 : machine::host::pacedCatchUpNs);
  Services services(sim);
  for (int i = 0; i < 500; ++i) {
    services.tones.playTone(100, 0.03f);
    const std::int64_t momentNs = services.timeline.nowNs();
    ASSERT_GE(sim.clock().nowNs(), momentNs) << i;
    ASSERT_LE(sim.clock().nowNs(), momentNs + wakeNs) << i;
  }
}

// A paced wake comes at the moment of a request, so its frame shows the
// rows written for the next one as soon as the PC shows them.
TEST(PacedTones, AFrameComesAtTheMomentOfARequest) {
  const std::int64_t wakeNs = 1'000'000'000 / 64;
  machine::sim::SimMachine sim;
  sim.setPace(wakeNs, wakeNs == 0 ? 0 : machine::host::pacedCatchUpNs);
  Services services(sim);
  std::int64_t lastRequestNs = -1;
  std::vector<std::int64_t> framesAfterRequestNs;
  sim.display().setRefreshProbe([&] {
    if (lastRequestNs >= 0) framesAfterRequestNs.push_back(sim.clock().nowNs() - lastRequestNs);
  });
  for (int i = 0; i < 600; ++i) {
    services.tones.playTone(100, 0.03f);
    lastRequestNs = services.timeline.nowNs();
  }
  ASSERT_GT(framesAfterRequestNs.size(), 50u);
  for (const std::int64_t afterNs : framesAfterRequestNs) EXPECT_LT(afterNs, 2'000);  // the wake's margin
}

// A wake that the machine ends later than the catch-up allows stalls the PC
// by what the catch-up lacks alone: the tones after it start a few
// milliseconds later than without (the two queued bridge part of it), not a
// whole catch-up later, and each still reaches the speaker in time for it.
TEST(PacedTones, ALateWakeStallsThePcByWhatTheCatchUpLacks) {
  struct Run {
    std::int64_t lastStartNs;
    std::int64_t mostLateNs;
  };
  const auto run = [](std::int64_t lateWakeNs) {
    machine::sim::SimMachine sim;
    sim.setPace(machine::host::pacedWakeIntervalNs, machine::host::pacedCatchUpNs);
    Services services(sim);
    int frames = 0;
    sim.display().setRefreshProbe([&] {
      if (++frames == 10 && lateWakeNs > 0)
        sim.clock().advanceTo(sim.clock().nowNs() + machine::host::pacedWakeIntervalNs + lateWakeNs);
    });
    for (int i = 0; i < 300; ++i) services.tones.playTone(100, 0.03f);
    return Run{sim.speaker().heard().back().startNs, sim.speaker().mostLateNs()};
  };
  const Run onTime = run(0);
  const Run late = run(10'000'000);
  EXPECT_GT(late.lastStartNs - onTime.lastStartNs, 0);
  EXPECT_LT(late.lastStartNs - onTime.lastStartNs, 5'000'000);
  EXPECT_LE(late.mostLateNs, machine::host::lateToneNs);
}

TEST(PacedTones, AStopCutsAtThePcsPresentAndTheNextToneStartsFromNow) {
  machine::sim::SimMachine sim;
  sim.setPace(1'000'000'000 / 64, machine::host::pacedCatchUpNs);
  Services services(sim);
  for (int i = 0; i < 40; ++i) services.tones.playTone(100, 0.03f);
  const std::int64_t stopNs = services.timeline.nowNs();  // the PC's present, where the program caught up to
  ASSERT_LT(stopNs, sim.clock().nowNs());                 // behind the clock, within a wake
  services.tones.playTone(100, 0);
  EXPECT_EQ(sim.speaker().stops().back(), stopNs);
  EXPECT_LE(sim.speaker().heard().back().endNs, stopNs);
  services.tones.playTone(300, 0.03f);
  EXPECT_EQ(sim.speaker().heard().back().startNs, services.timeline.nowNs() + soundUnitsToNs(1));
}

}  // namespace
}  // namespace console
