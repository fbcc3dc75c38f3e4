/*
 * Checks, against a simulated clock, how seconds become ticks, what ends a wait for a key, and how
 * many keys the buffer keeps. A test presses or schedules keys on the simulated machine, runs the
 * wait, then reads the elapsed time from that same clock, so bounds can be tight to a nanosecond.
 */
#include "console/waits.h"

#include <gtest/gtest.h>

#include "console/services.h"
#include "machine/sim/sim_machine.h"
#include "machine/timing.h"

namespace console {
namespace {

using machine::KeyEvent;
using machine::ticksToNs;

// 3 seconds is 54.6 ticks and gives 55; 4 is 72.8 and gives 73. Negative seconds, and 131072
// upwards by one from the last accepted value, give 0.
TEST(WaitTicks, EighteenPointTwoPerSecondRounded) {
  const struct {
    std::int32_t seconds;
    std::int64_t ticks;
  } cases[] = {{0, 0}, {-1, 0}, {131072, 0}, {1, 18}, {3, 55}, {4, 73}, {5, 91}, {30, 546}, {131071, 2385492}};
  for (const auto& c : cases) EXPECT_EQ(waitTicks(c.seconds), c.ticks) << c.seconds;
}

class WaitTest : public ::testing::Test {
 protected:
  std::int64_t elapsedNs(std::int32_t seconds) {
    const std::int64_t start = machine.clock().nowNs();
    waits.waitForKey(seconds);
    return machine.clock().nowNs() - start;
  }

  // Declared first because services is built from it, and the two references below are bound to
  // members of services.
  machine::sim::SimMachine machine;
  Services services{machine};
  Keyboard& keyboard = services.keyboard;
  Waits& waits = services.waits;
};

TEST_F(WaitTest, TimedWaitLastsItsTicksLessAtMostOne) {
  for (const std::int32_t seconds : {5, 30}) {
    const std::int64_t ticks = waitTicks(seconds);
    const std::int64_t ns = elapsedNs(seconds);
    // For 5 seconds, 91 ticks, the wait must last more than 90 ticks and at most 91, give or take
    // 1 ns.
    EXPECT_LE(ns, ticksToNs(ticks) + 1) << seconds;
    EXPECT_GT(ns, ticksToNs(ticks - 1) - 1) << seconds;
  }
}

TEST_F(WaitTest, AKeyGoingDownEndsItAtOnceAndStaysInTheBuffer) {
  const std::int64_t keyAt = machine.clock().nowNs() + 1'000'000'000;
  machine.input().scheduleKey(keyAt, KeyEvent{machine::KeyKind::ordinary, 'a', 30});
  waits.waitForKey(5);
  EXPECT_EQ(machine.clock().nowNs(), keyAt);
  ASSERT_EQ(keyboard.bufferedKeys(), 1u);
  EXPECT_EQ(keyboard.takeKey()->character, 'a');
}

TEST_F(WaitTest, KeysAlreadyWaitingDoNotEndIt) {
  machine.input().pressKey(KeyEvent{machine::KeyKind::ordinary, 'a', 30});
  const std::int64_t ns = elapsedNs(5);
  EXPECT_GT(ns, ticksToNs(90) - 1);
  EXPECT_EQ(keyboard.bufferedKeys(), 1u);
}

TEST_F(WaitTest, NoLimitWaitsForAKeyAndEndsAtOnceWithoutAKeyboard) {
  const std::int64_t keyAt = machine.clock().nowNs() + ticksToNs(100000);
  machine.input().scheduleKey(keyAt, KeyEvent{machine::KeyKind::ctrlBreak});  // any key, even Ctrl+Break
  waits.waitForKey(-1);
  EXPECT_EQ(machine.clock().nowNs(), keyAt);

  machine.input().setHasKeyboard(false);
  EXPECT_EQ(elapsedNs(0), 0);
  EXPECT_GT(elapsedNs(5), ticksToNs(90) - 1);  // a timed wait still runs its time
}

TEST(KeyboardBuffer, HoldsFifteenKeysAndDropsTheRest) {
  machine::sim::SimMachine machine;
  Timeline timeline(machine.clock(), 0);
  Keyboard keyboard(machine.input(), timeline);
  // Twenty presses, 'a' to 't', overfill the buffer: the oldest stay, so 'a' still comes out
  // first.
  for (int i = 0; i < 20; ++i)
    machine.input().pressKey(KeyEvent{machine::KeyKind::ordinary, static_cast<std::uint8_t>('a' + i), 0});
  keyboard.pump();
  EXPECT_EQ(keyboard.bufferedKeys(), 15u);
  EXPECT_EQ(keyboard.takeKey()->character, 'a');
}

}  // namespace
}  // namespace console
