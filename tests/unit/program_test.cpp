/*
 * Runs the whole program with a command line on a simulated machine and compares the screen rows,
 * exit code and simulated time at its end. Keys and stream settings go in before the run, which
 * returns once the program is over. The first tests take a command line that opens with neither E
 * nor C; the others take command lines that fail and land in the error trap.
 */
#include <gtest/gtest.h>

#include "machine/timing.h"
#include "runtime/failure.h"
#include "sim_program.h"

namespace {

using machine::ticksToNs;
using runtime::FailureKind;
using testing_support::letterKey;
using testing_support::SimRun;

TEST(Program, OtherFirstCharacterShowsTheClosingAndWaitsForAKey) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"X"}, {"\t"}, {"7", "MEMOS.TXT"}, {"hello"}}) {
    SimRun run;
    const std::int64_t keyAt = run.machine.clock().nowNs() + 3'000'000'000;
    run.machine.input().scheduleKey(keyAt, letterKey('k'));
    run.run(arguments);
    EXPECT_EQ(run.row(1), "Type ZELTOX10 without parameters to see HELP!");
    EXPECT_EQ(run.row(2), "");
    EXPECT_EQ(run.cell(1, 1).attribute, 15);
    EXPECT_EQ(run.endNs, keyAt);  // no time limit: the key ends it
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.failures.empty());
    EXPECT_EQ(run.machine.display().mode(), machine::Display::colourTextMode);
    EXPECT_EQ(run.machine.display().cursorShape(), machine::Display::startCursorShape);
  }
}

TEST(Program, RedirectedOutputGetsTheClosingMessage) {
  SimRun run;
  run.machine.input().setHasKeyboard(false);
  run.machine.streams().setOutputIsConsole(false);
  run.machine.streams().setInputIsConsole(false);
  run.run({"X"});
  EXPECT_EQ(run.machine.streams().output(), "Type ZELTOX10 without parameters to see HELP!\r\n");
  // With no keyboard there is no key to wait for, so no simulated time passes.
  EXPECT_EQ(run.elapsedNs(), 0);
}

struct TrapCase {
  std::vector<std::string> arguments;
  FailureKind kind;
  std::string row1;
};

TEST(ErrorTrap, SplitFailuresShowTheMessageAndWaitFiveSeconds) {
  // The message holds eight places for the name, a dot and three for the extension: "MEMOS 1234"
  // is cut to "MEMOS 12", and the long path to "C:\LETTE".
  const TrapCase cases[] = {
      {{"E"}, FailureKind::overflow, "Sorry, the file         .    is not in this directory."},
      {{"E", "MEMOS"}, FailureKind::overflow, "Sorry, the file MEMOS   .    is not in this directory."},
      {{"E", "MEMOS", "1234"}, FailureKind::overflow, "Sorry, the file MEMOS 12.    is not in this directory."},
      {{"c", "memos.t"}, FailureKind::illegalFunctionCall, "Sorry, the file MEMOS   .T   is not in this directory."},
      {{"E", "MEMOS.TX"}, FailureKind::illegalFunctionCall, "Sorry, the file MEMOS   .TX  is not in this directory."},
      {{"E", "MEMOS."}, FailureKind::illegalFunctionCall, "Sorry, the file MEMOS   .    is not in this directory."},
      {{"E", "MEMOS.TXT", "1%2"}, FailureKind::typeMismatch, "Sorry, the file MEMOS   .TXT is not in this directory."},
      {{"E", "C:\\LETTERS\\MEMOS.TXT", "%"},
       FailureKind::typeMismatch,
       "Sorry, the file C:\\LETTE.TXT is not in this directory."},
  };
  for (const TrapCase& c : cases) {
    SimRun run;
    run.run(c.arguments);
    ASSERT_EQ(run.failures.size(), 1u);
    EXPECT_EQ(run.failures[0].kind, c.kind);
    EXPECT_EQ(run.row(1), c.row1);
    // 16 characters before the name, 12 for the name and 26 after it, however short the typed name
    // is.
    EXPECT_EQ(run.row(1).size(), 54u);
    EXPECT_EQ(run.row(2), "Please check and then retry.  Thank you.");
    EXPECT_EQ(run.row(3), "");
    // Five seconds are 91 ticks at about 18.2 a second. A wait that begins inside a tick may be up
    // to one tick shorter, hence 90 to 91, with a nanosecond either way for rounding.
    EXPECT_LE(run.elapsedNs(), ticksToNs(91) + 1);
    EXPECT_GT(run.elapsedNs(), ticksToNs(90) - 1);
    EXPECT_EQ(run.exitCode, 0);
  }
}

TEST(ErrorTrap, AKeyEndsTheWaitAtOnce) {
  SimRun run;
  const std::int64_t keyAt = run.machine.clock().nowNs() + 500'000'000;
  run.machine.input().scheduleKey(keyAt, letterKey(' '));
  run.run({"E", "MEMOS"});
  EXPECT_EQ(run.endNs, keyAt);
}

}  // namespace
