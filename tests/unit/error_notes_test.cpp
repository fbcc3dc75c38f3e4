#include <gtest/gtest.h>

#include "sim_program.h"

namespace {

using testing_support::letterKey;
using testing_support::SimRun;

const std::string keyWaitNote = "encrypt: press a key to go on (the screen's text goes to standard output)\n";

struct KeyWaitCase {
  const char* what;
  bool outputIsConsole;
  bool errorIsConsole;
  bool hasKeyboard;
  std::vector<std::string> arguments;
  std::string expected;
};

TEST(ErrorNotes, AWaitForAKeyNobodySeesIsNotedOnceOnStandardError) {
  const std::string unanswered = "B.ZEC";  // decrypted, then the convert question and the closing wait
  const KeyWaitCase cases[] = {
      {"the screen's text elsewhere", false, true, true, {"X"}, keyWaitNote},
      {"the question and the closing wait", false, true, true, {"C", unanswered, "1"}, keyWaitNote},
      {"standard error elsewhere too", false, false, true, {"X"}, ""},
      {"the screen on the terminal", true, true, true, {"X"}, ""},
      {"no keyboard", false, true, false, {"X"}, ""},
      {"a timed wait", false, true, true, {"E", "NONE.TXT", "1"}, ""},
  };
  for (const KeyWaitCase& test : cases) {
    SimRun run;
    run.machine.streams().setOutputIsConsole(test.outputIsConsole);
    run.machine.streams().setErrorIsConsole(test.errorIsConsole);
    run.machine.input().setHasKeyboard(test.hasKeyboard);
    run.machine.files().addFile("C:\\B.ZEC", "5\r\n");
    for (int second = 1; second <= 2; ++second)
      run.machine.input().scheduleKey(run.machine.clock().nowNs() + second * 10'000'000'000LL, letterKey('n'));
    run.run(test.arguments);
    EXPECT_EQ(run.machine.streams().errorOutput(), test.expected) << test.what;
  }
}

}  // namespace
