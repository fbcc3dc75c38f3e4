/*
 * Drives the command service against a simulated machine and a simulated process launcher, so no
 * real program is started. The fixture wires a text console, the system output and the service to
 * one shared machine. A test scripts what the child will do, calls `runCommand`, then reads the
 * recorded runs, the display buffer, the hand-over counts or the captured output stream. The
 * script has to be set before the run it is meant for, and recorded runs and counts add up over
 * all runs of one test.
 */
#include "console/command_service.h"

#include <gtest/gtest.h>

#include "machine/sim/sim_machine.h"
#include "machine/sim/sim_processes.h"
#include "runtime/failure.h"
#include "tests/unit/failure_of.h"

namespace console {
namespace {

using runtime::FailureKind;

using machine::Processes;
using machine::sim::SimMachine;
using machine::sim::SimProcesses;
using Strings = std::vector<std::string>;

constexpr const char* bundled = "/opt/encrypt/bin/encrypt-command";

// The chunk borders matter to the callers: they split words and CR LF pairs between chunks to show
// that line ends are recognised across them.
SimProcesses::Outcome printing(Strings chunks, std::function<void()> whileRunning = {}) {
  SimProcesses::Outcome outcome;
  outcome.outputChunks = std::move(chunks);
  outcome.whileRunning = std::move(whileRunning);
  return outcome;
}

SimProcesses::Outcome notStarting(Processes::RunResult result) {
  SimProcesses::Outcome outcome;
  outcome.result = result;
  return outcome;
}

class CommandInterpreterTest : public ::testing::Test {
 protected:
  CommandInterpreterTest()
      : screen(machine.display(), machine.streams(), machine.printer()),
        systemOutput(screen, machine.display(), machine.streams()),
        service(
            machine, processes, screen, systemOutput, bundled, [this] { ++toneStops; }, [] {}) {
    screen.selectTextScreen(ColourSwitch::off, TextConsole::firstPage);
    // Foreground 15 on background 0 gives the attribute 15 that is later expected of the child's
    // text.
    screen.setColours(15, 0);
    screen.clearScreen();
  }

  // The failure `runCommand` raises, if any.
  std::optional<FailureKind> run(std::string_view commandText) {
    return testing_support::failureOf([&] { service.runCommand(commandText); });
  }
  std::string text(int row) {
    std::string r = machine.display().buffer().rowText(row);
    // On a blank row `find_last_not_of` returns npos, and npos + 1 wraps to 0, so the result is an
    // empty string.
    return r.substr(0, r.find_last_not_of(' ') + 1);
  }

  // Declaration order is construction order: `screen` takes parts of `machine`, and `service`
  // takes the four members above it, so they must stay above it.
  SimMachine machine;
  SimProcesses processes;
  TextConsole screen;
  SystemOutput systemOutput;
  CommandService service;
  int toneStops = 0;
};

TEST_F(CommandInterpreterTest, ACommandTextOfMoreThan124BytesFailsBeforeAnythingHappens) {
  // 125 bytes is one over the limit. The checks that follow show that it is refused before the
  // tones stop, the display is handed over or a process runs.
  EXPECT_EQ(run(std::string(125, 'x')), FailureKind::illegalFunctionCall);
  EXPECT_TRUE(processes.runs().empty());
  EXPECT_EQ(toneStops, 0);
  EXPECT_EQ(machine.display().handOverCount(), 0);

  const std::string longest(124, 'x');
  EXPECT_EQ(run(longest), std::nullopt);
  ASSERT_EQ(processes.runs().size(), 1U);
  EXPECT_EQ(processes.runs()[0].arguments, (Strings{"/C", longest}));
}

TEST_F(CommandInterpreterTest, TheInterpreterIsTheFirstExactComspecStringOrTheBundledOne) {
  // The name must match exactly: other letter case, a blank before the '=', a longer name or an
  // entry without '=' all lead to the bundled interpreter. A value with blanks, "sh -c x", is
  // taken whole as the program.
  const struct {
    Strings environment;
    std::string program;
  } cases[] = {
      {{"PATH=/bin", "COMSPEC=/bin/first", "COMSPEC=/bin/second"}, "/bin/first"},
      {{"comspec=/bin/lower", "Comspec=/bin/mixed"}, bundled},
      {{"COMSPEC =/bin/blank", "XCOMSPEC=/bin/prefixed", "COMSPEC"}, bundled},
      {{"comspec=/bin/lower", "COMSPEC=sh -c x"}, "sh -c x"},
      {{}, bundled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    machine.setEnvironment(c.environment);
    run("copy A.ZDC A.TXT");
    EXPECT_EQ(processes.runs().back().program, c.program);
    EXPECT_EQ(processes.runs().back().environment, c.environment);
  }
}

TEST_F(CommandInterpreterTest, TheCommandTextIsHandedOverExactlyAfterSlashC) {
  // Blanks, quotes and shell characters stay in one single argument. An empty text gives no
  // arguments at all, not even /C.
  const struct {
    std::string commandText;
    Strings arguments;
  } cases[] = {
      {"copy MEMOS.ZDC MEMOS.TXT", {"/C", "copy MEMOS.ZDC MEMOS.TXT"}},
      {" copy  \"A B\";$(x) *.TXT ", {"/C", " copy  \"A B\";$(x) *.TXT "}},
      {"", {}},  // interactive use
  };
  for (const auto& c : cases) {
    run(c.commandText);
    EXPECT_EQ(processes.runs().back().arguments, c.arguments) << c.commandText;
  }
}

TEST_F(CommandInterpreterTest, TheChildRunsWithTonesStoppedAndTheCursorShownAtTheConsolesPlace) {
  screen.moveCursor(3, 1);
  screen.writeText("Convert? ", LineEnding::stayOnLine);
  bool looked = false;
  processes.script(printing({"        1 file(s) co", "pied\n"}, [&] {
    looked = true;
    EXPECT_EQ(toneStops, 1);
    EXPECT_EQ(machine.display().handOverCount(), 1);
    EXPECT_EQ(machine.display().takeBackCount(), 0);
    EXPECT_EQ(machine.display().cursorShape(), TextConsole::normalCursorShape);
    // The question stands on row 3 and the scripted output ends in one line feed, so the cursor is
    // at row 4, column 1 when the callback looks.
    EXPECT_EQ(machine.display().cursorRow(), 4);
    EXPECT_EQ(machine.display().cursorColumn(), 1);
  }));
  run("copy A.ZDC A.TXT");
  // Without this the test would pass even if the callback, and the expectations in it, had never
  // run.
  ASSERT_TRUE(looked);
  EXPECT_EQ(machine.display().takeBackCount(), 1);
  EXPECT_EQ(machine.display().cursorShape(), TextConsole::hiddenCursorShape);
}

TEST_F(CommandInterpreterTest, TheChildsOutputStandsAtTheCursorAndTheConsoleGoesOnBelowIt) {
  screen.moveCursor(3, 1);
  screen.writeText("Convert? ", LineEnding::stayOnLine);
  // The CR ending one chunk and the LF opening the next count as one line end, otherwise an empty
  // row would part "second" from "third". "third" has no line end, so the console's next text
  // continues on its row.
  processes.script(printing({"        1 file(s) co", "pied\nsecond\r", "\nthird"}));
  run("copy A.ZDC A.TXT");
  screen.writeText(" and more", LineEnding::endLine);
  screen.writeText("next", LineEnding::endLine);

  EXPECT_EQ(text(3), "Convert?         1 file(s) copied");
  EXPECT_EQ(text(4), "second");
  EXPECT_EQ(text(5), "third and more");
  EXPECT_EQ(text(6), "next");
  EXPECT_EQ(machine.display().buffer().at(3, 10).attribute, 15);
}

TEST_F(CommandInterpreterTest, RedirectedChildOutputKeepsItsBytesWithCrLfLineEnds) {
  machine.streams().setOutputIsConsole(false);
  processes.script(printing({"one\n", "two\r", "\nthree\rfour\r\n"}));
  run("copy A.ZDC A.TXT");
  // A lone LF becomes CR LF, the pair split between chunks stays one pair, a lone CR is kept, and
  // an existing CR LF is not doubled.
  EXPECT_EQ(machine.streams().output(), "one\r\ntwo\r\nthree\rfour\r\n");
}

TEST_F(CommandInterpreterTest, AStartThatFailsIsRaisedOnceTheMachineIsBack) {
  const struct {
    Processes::RunResult result;
    FailureKind failure;
  } cases[] = {
      {Processes::RunResult::notStarted, FailureKind::illegalFunctionCall},
      {Processes::RunResult::outOfMemory, FailureKind::outOfMemory},
  };
  int attempts = 0;
  for (const auto& c : cases) {
    processes.script(notStarting(c.result));
    EXPECT_EQ(run("copy A.ZDC A.TXT"), c.failure);
    ++attempts;
    // Both rows share one machine, so the count must grow by one with each failed start: the
    // display comes back although no child ran.
    EXPECT_EQ(machine.display().takeBackCount(), attempts);
    EXPECT_EQ(machine.display().cursorShape(), TextConsole::hiddenCursorShape);
  }
}

}  // namespace
}  // namespace console
