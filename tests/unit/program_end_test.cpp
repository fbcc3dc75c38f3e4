/*
 * Runs small bodies through the program's end on a simulated machine and checks what remains: the
 * exit code, the hooks' log, the failures kept, and the report on screen or in redirected output.
 * The fixture sets up a text screen and two end hooks. Traps, keys and stream settings must be in
 * place before the run, because it returns only once the program has ended.
 */
#include "console/program_end.h"

#include <gtest/gtest.h>

#include "console/services.h"
#include "machine/sim/sim_machine.h"

namespace console {
namespace {

using runtime::FailureKind;
using runtime::raiseFailure;
using runtime::RunFailure;

using machine::KeyEvent;

class ProgramEndTest : public ::testing::Test {
 protected:
  ProgramEndTest() {
    services.screen.selectTextScreen(ColourSwitch::off, TextConsole::firstPage);
    services.screen.setColours(15, 0);
    services.screen.clearScreen();
    services.end.endHooks().add([this] { log += "hook1;"; });
    services.end.endHooks().add([this] { log += "hook2;"; });
  }

  // Reads the last frame the program showed, as the end restores the display afterwards. A blank
  // row gives "": find_last_not_of returns npos, and npos + 1 wraps to 0.
  std::string shown(int row) {
    std::string r = machine.display().lastProgramFrame().rowText(row);
    return r.substr(0, r.find_last_not_of(' ') + 1);
  }

  machine::sim::SimMachine machine;
  // Built from machine, so it must stay declared after it.
  Services services{machine};
  std::string log;
};

TEST_F(ProgramEndTest, EndRunsHooksInOrderAndRestoresTheDisplay) {
  EXPECT_EQ(services.end.run([this] { services.end.endProgram(EndStep::endAtOnce); }), 0);
  EXPECT_EQ(log, "hook1;hook2;");
  EXPECT_EQ(machine.display().mode(), machine::Display::colourTextMode);
}

TEST_F(ProgramEndTest, FailureWithoutTrapEndsInTheReportAndHitAnyKey) {
  // Scheduled before the run, five simulated seconds ahead, because the run does not return until
  // the closing step has its key.
  machine.input().scheduleKey(machine.clock().nowNs() + 5'000'000'000, KeyEvent{machine::KeyKind::ordinary, 'q', 16});
  services.end.run([] { raiseFailure(FailureKind::overflow); });
  EXPECT_EQ(shown(2), "Overflow in line No line number in module ZELTOX10 at address " +
                          failureAddress(RunFailure{FailureKind::overflow}));
  EXPECT_EQ(shown(3), "");  // the report ends its line, the step begins with a line end
  EXPECT_EQ(shown(4), "Hit any key to return to system");
  EXPECT_EQ(services.keyboard.bufferedKeys(), 0u);  // that key is consumed
  ASSERT_EQ(services.end.failures().size(), 1u);
}

TEST_F(ProgramEndTest, AFailureInsideTheTrapEndsInTheReportNotASecondTrap) {
  int trapRuns = 0;
  services.end.installErrorTrap([&] {
    ++trapRuns;
    raiseFailure(FailureKind::diskFull);
  });
  // No key is scheduled here, so the keyboard is taken away; otherwise the closing step would wait
  // for one.
  machine.input().setHasKeyboard(false);
  services.end.run([] { raiseFailure(FailureKind::fileNotFound); });
  EXPECT_EQ(trapRuns, 1);
  ASSERT_EQ(services.end.failures().size(), 2u);
  EXPECT_EQ(services.end.failures()[1].kind, FailureKind::diskFull);
  EXPECT_EQ(shown(2).substr(0, 13), "Disk full in ");
}

TEST_F(ProgramEndTest, InternalFailuresNeverReachTheTrap) {
  bool trapped = false;
  services.end.installErrorTrap([&] { trapped = true; });
  machine.input().setHasKeyboard(false);
  services.end.run([] { raiseFailure(FailureKind::stringSpaceCorrupt); });
  EXPECT_FALSE(trapped);
  EXPECT_EQ(shown(2).substr(0, 20), "String space corrupt");
}

TEST_F(ProgramEndTest, RedirectedOutputGetsTheReportAndNoHitAnyKeyStep) {
  machine.streams().setOutputIsConsole(false);
  services.end.run([] { raiseFailure(FailureKind::badFileName); });
  EXPECT_EQ(machine.streams().output(), "\r\nBad file name in line No line number in module ZELTOX10 at address " +
                                            failureAddress(RunFailure{FailureKind::badFileName}) + "\r\n");
}

TEST_F(ProgramEndTest, AStopRequestEndsThroughTheNormalEnd) {
  // No key is scheduled, so the stop request one millisecond on is what ends the wait; both hooks
  // still run.
  machine.input().schedule(machine.clock().nowNs() + 1'000'000,
                           machine::InputEvent{machine::EventKind::stopRequest, {}});
  EXPECT_EQ(services.end.run([this] { services.waits.waitForKey(0); }), 0);
  EXPECT_EQ(log, "hook1;hook2;");
}

}  // namespace
}  // namespace console
