/*
 * Starts real programs through HostProcesses, mostly small shell scripts written into a scratch
 * directory, and checks what reached them and what came back. The scripts leave files beside
 * themselves as evidence of their arguments or of having run at all, so a test need not rely on
 * the returned result alone. The last test joins the same process runner to a simulated machine
 * and console, and follows a command from its text to the lines on the screen.
 */
#include "machine/host/processes/host_processes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/command_service.h"
#include "machine/sim/sim_machine.h"
#include "tests/unit/scratch_directory.h"

namespace machine::host {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class HostProcessesTest : public ::testing::Test {
 protected:
  fs::path script(const std::string& name, const std::string& body, fs::perms permissions = fs::perms::owner_all) {
    fs::path path = directory / name;
    // The temporary stream is closed at the end of this statement, before the script is run: Linux
    // refuses to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, permissions);
    return path;
  }
  // A file that is missing reads as an empty string.
  static std::string contents(const fs::path& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  }
  // The program gets PATH as its whole environment, enough for scripts to find head, touch and
  // sleep. With no `output` the bytes are dropped.
  Processes::RunResult run(const std::string& program, const Strings& arguments, std::string* output = nullptr) {
    return processes.run(program, arguments, {"PATH=/usr/bin:/bin"}, [output](std::string_view bytes) {
      if (output) output->append(bytes);
    });
  }

  // Declared before `directory`, which is initialised from it.
  const testing_support::ScratchDirectory scratch{"processes"};
  const fs::path directory = scratch.path();
  HostProcesses processes;
};

TEST_F(HostProcessesTest, TheArgumentsReachTheProgramUntouchedByAnyShell) {
  // Each argument is written in brackets on a line of its own, so one that was split, joined or
  // trimmed shows.
  const fs::path recorder = script("record", "printf '[%s]\\n' \"$@\" > \"$0.args\"\n");
  // Outer and double blanks, quotes, a semicolon, a wildcard and both forms of command
  // substitution: a shell would change each of them.
  const std::string commandText = " copy  \"A B\";$(touch x) *.TXT `y` ";
  EXPECT_EQ(run(recorder.string(), {"/C", commandText}), Processes::RunResult::ended);
  EXPECT_EQ(contents(recorder.string() + ".args"), "[/C]\n[" + commandText + "]\n");
  EXPECT_FALSE(fs::exists(directory / "x"));
}

TEST_F(HostProcessesTest, OutputAndErrorArriveInOrderAndWhole) {
  // 300000 bytes are more than a Linux pipe holds by default (64 KiB), so the output has to be
  // read while the program runs, or both sides would wait for ever. The zero bytes also show that
  // the output is not cut at a NUL.
  const fs::path talker = script("talk", "echo one; echo two >&2; head -c 300000 /dev/zero\n");
  std::string output;
  EXPECT_EQ(run(talker.string(), {}, &output), Processes::RunResult::ended);
  ASSERT_EQ(output.size(), 8U + 300000U);
  EXPECT_EQ(output.substr(0, 8), "one\ntwo\n");
}

// A program among the files of the working directory (the start
// directory) is never run, however it is named: only an absolute path is.
TEST_F(HostProcessesTest, OnlyAProgramNamedByItsAbsolutePathIsRun) {
  fs::create_directory(directory / "BIN");
  // A script that runs leaves a ".ran" file beside itself, which shows a start even if the result
  // denied it.
  for (const char* name : {"COMMAND.COM", "BIN/cmd"}) script(name, "touch \"$0.ran\"\n");
  // The working directory belongs to the whole process, so it is put back below; the checks in
  // between are EXPECTs, which do not leave the test early.
  const fs::path start = fs::current_path();
  fs::current_path(directory);
  struct Case {
    std::string program;
    Processes::RunResult result;
  };
  const Case cases[] = {
      {"COMMAND.COM", Processes::RunResult::notStarted},
      {"BIN/cmd", Processes::RunResult::notStarted},
      {"./COMMAND.COM", Processes::RunResult::notStarted},
      {"printf", Processes::RunResult::notStarted},  // on PATH, but named without it
      {(directory / "BIN/cmd").string(), Processes::RunResult::ended},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    // "." comes first in this PATH, so a search along it would find COMMAND.COM in the working
    // directory.
    const Processes::RunResult result = processes.run(c.program, {}, {"PATH=.:/usr/bin:/bin"}, [](std::string_view) {});
    EXPECT_EQ(result, c.result);
  }
  fs::current_path(start);
  EXPECT_FALSE(fs::exists(directory / "COMMAND.COM.ran"));
  EXPECT_TRUE(fs::exists(directory / "BIN/cmd.ran"));
}

TEST_F(HostProcessesTest, AProgramThatCannotBeStartedIsReportedSo) {
  // The file exists but has no execute bit at all, which stops even root from running it.
  const fs::path notExecutable = script("plain", "exit 0\n", fs::perms::owner_read | fs::perms::owner_write);
  for (const std::string& program :
       {(directory / "missing").string(), notExecutable.string(), std::string("no-such-program-here"), std::string()})
    EXPECT_EQ(run(program, {}), Processes::RunResult::notStarted) << program;
}

TEST_F(HostProcessesTest, TheWaitEndsWithTheProgramEvenWhenSomethingItLeftHoldsThePipe) {
  const auto start = std::chrono::steady_clock::now();
  std::string output;
  // The sleep left in the background inherits the output pipe and keeps it open for three seconds.
  // Waiting for the end of the pipe would take that long; the limit of two seconds shows that the
  // shell's own end is what counts.
  EXPECT_EQ(run("/bin/sh", {"-c", "sleep 3 & echo started"}, &output), Processes::RunResult::ended);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(output, "started\n");
}

// The whole road of a command: COMSPEC names a script, which records its
// arguments and prints two lines that land on the screen at the cursor.
TEST_F(HostProcessesTest, ACommandRunsThroughTheInterpreterNamedByComspec) {
  const fs::path interpreter = script("shell", "printf '[%s]\\n' \"$@\" > \"$0.args\"\necho copied\necho done\n");
  sim::SimMachine machine;
  machine.setEnvironment({"COMSPEC=" + interpreter.string()});
  console::TextConsole screen(machine.display(), machine.streams(), machine.printer());
  console::SystemOutput systemOutput(screen, machine.display(), machine.streams());
  console::CommandService service(
      machine, processes, screen, systemOutput, "/nowhere/encrypt-command", [] {}, [] {});
  // The screen is cleared before the cursor is placed, so the output starts in row 5 of an empty
  // screen.
  screen.selectTextScreen(console::ColourSwitch::off, console::TextConsole::firstPage);
  screen.clearScreen();
  screen.moveCursor(5, 1);

  service.runCommand("copy MEMOS.ZDC MEMOS.TXT");
  // The command stays one argument after /C, blanks included.
  EXPECT_EQ(contents(interpreter.string() + ".args"), "[/C]\n[copy MEMOS.ZDC MEMOS.TXT]\n");
  // The blank after the word shows that nothing else of the output landed there.
  EXPECT_EQ(machine.display().buffer().rowText(5).substr(0, 7), "copied ");
  EXPECT_EQ(machine.display().buffer().rowText(6).substr(0, 5), "done ");
  // Two lines from row 5 on leave the cursor at the start of row 7.
  EXPECT_EQ(screen.cursorRow(), 7);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

}  // namespace
}  // namespace machine::host
