/*
 * Checks how special keys take effect while a program plays tones. A pressed key only leaves a
 * request pending; a playTone call that really plays something makes the check that serves it,
 * before its own tone is queued. That is why the tests press or schedule keys first, then call
 * playTone and look at the screen, speaker, printer and key buffer.
 */
#include "console/keyboard_watch.h"

#include <gtest/gtest.h>

#include "console/services.h"
#include "machine/sim/sim_machine.h"
#include "machine/timing.h"

namespace console {
namespace {

using machine::KeyEvent;
using machine::KeyKind;
using machine::soundUnitsToNs;

const KeyEvent ctrlBreak{KeyKind::ctrlBreak, 0, 70};
const KeyEvent ctrlNumLock{KeyKind::ctrlNumLock, 0, 69};
const KeyEvent ctrlPrtSc{KeyKind::ctrlPrtSc, 0, 114};
const KeyEvent letterA{KeyKind::ordinary, 'a', 30};

class WatchTest : public ::testing::Test {
 protected:
  std::int64_t now() { return machine.clock().nowNs(); }
  std::string row(int r) { return machine.display().buffer().rowText(r).substr(0, 40); }

  // Must stay declared before services, which is constructed from it and destroyed first.
  machine::sim::SimMachine machine;
  Services services{machine};
};

TEST_F(WatchTest, BreakWritesAtTheCursorAndEndsWithHitAnyKey) {
  services.screen.writeText("Line 1", LineEnding::stayOnLine);
  services.tones.playTone(100, 10);
  machine.input().pressKey(letterA);  // typed before the break: emptied with the buffer
  machine.input().pressKey(ctrlBreak);
  // Scheduled 20 ticks ahead so that it arrives after the buffer has been emptied; the earlier
  // letter cannot serve as the answer.
  machine.input().scheduleKey(now() + machine::ticksToNs(20), letterA);  // answers "Hit any key"
  EXPECT_THROW(services.tones.playTone(100, 0.03f), ProgramEnded);
  EXPECT_EQ(row(1), "Line 1*Break*" + std::string(27, ' '));
  EXPECT_EQ(row(2), "Hit any key to return to system" + std::string(9, ' '));
  EXPECT_EQ(machine.speaker().tones().size(), 1u);
  EXPECT_EQ(services.keyboard.bufferedKeys(), 0u);
}

TEST_F(WatchTest, ARequestThatPlaysNothingMakesNoCheck) {
  machine.input().pressKey(ctrlBreak);
  services.tones.playTone(100, 0.02f);
  services.keyboard.pump();
  // The request is still set after pump, so the 0.02 tone did not serve it; 0.03 is long enough in
  // the other tests.
  EXPECT_TRUE(services.keyboard.watch().breakRequested);
}

TEST_F(WatchTest, PauseHoldsUntilAnotherKeyWhileQueuedTonesPlayOn) {
  const std::int64_t t0 = now();
  services.tones.playTone(100, 1);
  machine.input().pressKey(ctrlNumLock);
  const std::int64_t resumeNs = t0 + machine::ticksToNs(40);
  machine.input().scheduleKey(resumeNs, letterA);
  services.tones.playTone(200, 0.03f);
  // playTone returns at the moment of the resuming key, without waiting for its own tone, which
  // starts one sound unit later.
  EXPECT_EQ(now(), resumeNs);
  EXPECT_FALSE(services.keyboard.watch().paused);
  EXPECT_EQ(services.keyboard.bufferedKeys(), 0u);  // the key that ends a pause is taken out
  const auto& tones = machine.speaker().tones();
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_EQ(tones[0].endNs, t0 + soundUnitsToNs(34));  // played out in full meanwhile
  EXPECT_EQ(tones[1].startNs, resumeNs + soundUnitsToNs(1));
  EXPECT_TRUE(machine.speaker().stops().empty());
}

TEST_F(WatchTest, BreakDuringAPauseOnlyEndsThePause) {
  machine.input().pressKey(ctrlNumLock);
  machine.input().scheduleKey(now() + machine::ticksToNs(5), ctrlBreak);
  services.tones.playTone(100, 0.03f);
  // The break is used up as the key that ends the pause, so no request remains and the tone plays.
  EXPECT_FALSE(services.keyboard.watch().breakRequested);
  EXPECT_EQ(machine.speaker().tones().size(), 1u);
}

TEST_F(WatchTest, StopRequestDuringAPauseEndsTheProgram) {
  machine.input().pressKey(ctrlNumLock);
  machine.input().schedule(now() + machine::ticksToNs(5), {machine::EventKind::stopRequest, {}});
  EXPECT_THROW(services.tones.playTone(100, 0.03f), ProgramEnded);
  EXPECT_TRUE(machine.speaker().tones().empty());
}

TEST_F(WatchTest, EchoSwitchTogglesThePrinterCopy) {
  machine.input().pressKey(ctrlPrtSc);
  services.tones.playTone(100, 0.03f);
  services.screen.writeText("on", LineEnding::endLine);
  machine.input().pressKey(ctrlPrtSc);
  // The second press takes effect only at this call's check; without it "off" would be printed
  // too.
  services.tones.playTone(100, 0.03f);
  services.screen.writeText("off", LineEnding::endLine);
  EXPECT_EQ(machine.printer().printed(), "on\r\n");
  EXPECT_EQ(services.keyboard.bufferedKeys(), 2u);  // Ctrl+PrtSc still reaches the buffer
}

// The keys are pressed in the reverse of the serving order. Echo must be on and the pause over by
// the time the break throws, since nothing is served after that.
TEST_F(WatchTest, RequestsPendingTogetherAreServedEchoPauseThenBreak) {
  machine.input().pressKey(ctrlBreak);
  machine.input().pressKey(ctrlNumLock);
  machine.input().pressKey(ctrlPrtSc);
  machine.input().scheduleKey(now() + machine::ticksToNs(20), letterA);
  EXPECT_THROW(services.tones.playTone(100, 0.03f), ProgramEnded);
  EXPECT_TRUE(services.screen.printerEcho());
  EXPECT_FALSE(services.keyboard.watch().paused);
  EXPECT_EQ(row(1).substr(0, 7), "*Break*");
}

}  // namespace
}  // namespace console
