/*
 * Runs the whole program on the simulated machine until it has shown its help screen, and checks
 * the screen, the tones and the time taken. Keys are scheduled on the machine's own clock before
 * the run starts, so the waits cost no real time and can be compared to the nanosecond. The text
 * is drawn in three passes with a tone for each character, which lets the tone count serve as the
 * measure of progress.
 */
#include <gtest/gtest.h>

#include "control/help_text.h"
#include "machine/timing.h"
#include "sim_program.h"

namespace {

using machine::soundUnitsToNs;
using machine::ticksToNs;
using testing_support::letterKey;
using testing_support::SimRun;

// 23 lines of 68 bytes, one tone for each byte.
constexpr std::size_t tonesPerPass = 1564;

unsigned char shownAt(const machine::TextBuffer& screen, int row, int column) {
  return screen.at(row, column).character;
}

class HelpScreenTest : public ::testing::Test {
 protected:
  // Keeps the screen as it stood after the last tone of each pass.
  void capturePasses() {
    // The count covers the whole run, so the screen is copied at tones 1564, 3128 and 4692.
    run.machine.speaker().setOnPlay([this](std::size_t tones) {
      if (tones % tonesPerPass == 0) passScreens.push_back(run.machine.display().buffer());
    });
  }

  SimRun run;
  std::vector<machine::TextBuffer> passScreens;
};

TEST_F(HelpScreenTest, ThreePassesRevealTheFramedTextWithShiftedCodes) {
  capturePasses();
  run.run({});
  ASSERT_EQ(passScreens.size(), 3u);
  // The first pass shows each code 10 too high, the second 5 too high, the third as it is: "Z" is
  // 90, so "d" (100), "_" (95), "Z". The text starts in screen column 6, which puts its last byte
  // in column 73.
  const struct {
    int row, column;
    unsigned char pass1, pass2, pass3;
  } cells[] = {
      {2, 6, 196, 191, 186},                          // the side: "─", then "┐", then "║"
      {1, 7, 215, 210, 205},                          // the border: "╫", then "╥", then "═"
      {1, 6, 228, 223, 218},                          // the corner: "Σ", then "▀", then "┌"
      {1, 73, 201, 196, 191},                         // "╔", then "─", then "┐"
      {2, 24, 'd', '_', 'Z'},                         // the title's "Z"
      {2, 29, 'O', 'J', 'E'}, {2, 7, ' ', ' ', ' '},  // blanks stay blank
      {20, 9, 16, 16, 16},                            // the bullet is never shifted
  };
  for (const auto& c : cells) {
    EXPECT_EQ(shownAt(passScreens[0], c.row, c.column), c.pass1) << c.row << "," << c.column;
    EXPECT_EQ(shownAt(passScreens[1], c.row, c.column), c.pass2) << c.row << "," << c.column;
    EXPECT_EQ(shownAt(passScreens[2], c.row, c.column), c.pass3) << c.row << "," << c.column;
  }
  // Read after the program has ended: the text is still there, five columns in.
  for (int row = 1; row <= 23; ++row)
    EXPECT_EQ(run.row(row), std::string(5, ' ') + std::string(control::helpText[row - 1])) << row;
  EXPECT_EQ(run.row(24), "");
  // No closing message on this path.
  for (int row = 24; row <= 25; ++row) EXPECT_EQ(run.row(row), "");
}

TEST_F(HelpScreenTest, EachPassPlaysTheSameTonesOneUnitEach) {
  run.run({});
  const auto& tones = run.machine.speaker().tones();
  ASSERT_EQ(tones.size(), 3 * tonesPerPass);
  for (std::size_t pass = 0; pass < 3; ++pass) {
    // The divisors follow from the timer's 1193180 Hz. The three pitches fit a rise of 100 Hz for
    // each column and each row: 200 + 67 * 100 = 6900 at the end of the first line, and 22 rows
    // further down 9100.
    EXPECT_EQ(tones[pass * tonesPerPass].divisor, 1193180 / 200);
    EXPECT_EQ(tones[pass * tonesPerPass + 67].divisor, 1193180 / 6900);
    EXPECT_EQ(tones[(pass + 1) * tonesPerPass - 1].divisor, 1193180 / 9100);
  }
  for (const auto& tone : tones) ASSERT_EQ(tone.units, 1u);
  // No gap between tones, not even from one pass to the next.
  for (std::size_t i = 1; i < tones.size(); ++i) ASSERT_EQ(tones[i].startNs, tones[i - 1].endNs);
}

TEST_F(HelpScreenTest, PassesRunAtTheSpeakersPaceThenThirtySecondsWait) {
  const std::int64_t keyDuringPasses = run.machine.clock().nowNs() + 2'000'000'000;
  run.machine.input().scheduleKey(keyDuringPasses, letterKey('x'));  // does not shorten the wait
  run.run({});
  const std::int64_t passesNs = soundUnitsToNs(3 * tonesPerPass);
  // 546 ticks at about 18.2 a second are the thirty seconds. The lower bound gives way by one tick
  // and three sound units.
  EXPECT_GT(run.elapsedNs(), passesNs - soundUnitsToNs(3) + ticksToNs(545));
  EXPECT_LE(run.elapsedNs(), passesNs + ticksToNs(546));
  EXPECT_EQ(run.exitCode, 0);
}

TEST_F(HelpScreenTest, AKeyDuringTheWaitEndsIt) {
  // Ten seconds in, the passes are over and the wait has begun; the run must then end at the very
  // moment of the key.
  const std::int64_t keyAt = run.machine.clock().nowNs() + 10'000'000'000;
  run.machine.input().scheduleKey(keyAt, letterKey('x'));
  run.run({" "});  // only blanks: the help screen too
  EXPECT_EQ(run.endNs, keyAt);
}

TEST_F(HelpScreenTest, CtrlBreakStopsAtTheNextTone) {
  // One second falls within the first pass, hence fewer tones than one pass has.
  const std::int64_t breakAt = run.machine.clock().nowNs() + 1'000'000'000;
  run.machine.input().scheduleKey(breakAt, {machine::KeyKind::ctrlBreak, 0, 0});
  run.machine.input().scheduleKey(breakAt + 2'000'000'000, letterKey('y'));  // answers "Hit any key"
  run.run({});
  EXPECT_LT(run.machine.speaker().tones().size(), tonesPerPass);
  bool found = false;
  // The row of the message depends on where the break struck, so all are searched.
  for (int row = 1; row <= 25; ++row) found = found || run.row(row).find("*Break*") != std::string::npos;
  EXPECT_TRUE(found);
  EXPECT_EQ(run.exitCode, 0);
}

TEST_F(HelpScreenTest, CtrlSPausesUntilAnotherKey) {
  const std::int64_t pauseAt = run.machine.clock().nowNs() + 1'000'000'000;
  run.machine.input().scheduleKey(pauseAt, {machine::KeyKind::ctrlNumLock, 0, 0});
  run.machine.input().scheduleKey(pauseAt + 5'000'000'000, letterKey('g'));
  run.run({});
  const std::int64_t passesNs = soundUnitsToNs(3 * tonesPerPass);
  // The five seconds of pause add to the run, with 0.1 s of allowance. The full wait is still
  // expected, so the key that ends the pause must not end the wait too.
  EXPECT_GT(run.elapsedNs(), passesNs + 4'900'000'000 + ticksToNs(545));
}

}  // namespace
