/*
 * Runs encryptions and decryptions from the command line to the end on a simulated machine, then
 * checks the files, screen rows, tones, started processes and failures. Each test first lays out
 * files, scripted process results and keys, because the run goes through to its end without
 * returning in between. Expected cipher text comes from the line cipher itself, so these tests
 * cover what surrounds it: framing, names, prompts and the state of the files after a failure or a
 * break. Tests that loop over cases take a new SimRun for each, so that no file, key or tone
 * carries over.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control/runs.h"
#include "machine/timing.h"
#include "runtime/failure.h"
#include "sim_program.h"
#include "transform/line_cipher.h"

namespace {

using machine::KeyEvent;
using machine::KeyKind;
using runtime::FailureKind;
using testing_support::letterKey;
using testing_support::SimRun;

const KeyEvent enterKey{KeyKind::ordinary, 13, 28};

// The bytes of an encrypted file: each line is encrypted by itself and the CR LF after it stays
// plain. An empty list gives "".
std::string encrypted(std::initializer_list<std::string_view> lines, float keySum) {
  std::string bytes;
  for (const std::string_view line : lines) bytes += transform::encryptLine(line, keySum) + "\r\n";
  return bytes;
}

// MEMOS.ZEC of two lines, the copy command scripted to succeed, Enter at the prompt.
void prepareDecryptionAnsweredWithEnter(SimRun& run) {
  // The report counts the characters of the lines without their line ends: 9 for "Dear all," and 3
  // for "bye" make the 12 bytes expected on screen.
  run.machine.files().addFile("C:\\MEMOS.ZEC", encrypted({"Dear all,", "bye"}, 8));
  run.machine.processes().script({machine::Processes::RunResult::ended, {"        1 file(s) copied\r\n"}, {}});
  run.machine.input().scheduleKey(run.machine.clock().nowNs() + 1'000'000'000, enterKey);
}

class RunsTest : public ::testing::Test {
 protected:
  void addFile(const std::string& name, std::string bytes) {
    run.machine.files().addFile("C:\\" + name, std::move(bytes));
  }
  // Tells a missing file (no value) from an empty one (""), a difference the stop and failure
  // tests depend on.
  std::optional<std::string> file(const std::string& name) { return run.machine.files().fileBytes("C:\\" + name); }
  // Runs with a key that answers the last wait (or the convert prompt) at `afterNs`.
  void runWithKey(std::vector<std::string> arguments, KeyEvent key = letterKey('k'),
                  std::int64_t afterNs = 60'000'000'000) {
    // The default of 60 simulated seconds lies well after the short runs used here, so the key
    // meets a waiting program instead of being taken by an earlier prompt.
    run.machine.input().scheduleKey(run.machine.clock().nowNs() + afterNs, key);
    run.run(std::move(arguments));
  }
  // With no failure recorded the EXPECT has already failed the test; the overflow returned then
  // only avoids calling front() on an empty list.
  FailureKind onlyFailure() {
    EXPECT_EQ(run.failures.size(), 1u);
    return run.failures.empty() ? FailureKind::overflow : run.failures.front().kind;
  }

  SimRun run;
};

TEST_F(RunsTest, EachRunWritesItsFileAndEndsWithItsScreen) {
  const struct {
    const char* what;
    std::function<void(SimRun&)> prepare;
    std::vector<std::string> arguments;
    const char* outputName;
    std::string output;
    std::vector<std::string> rows;  // from row 1; the row after them is empty
  } cases[] = {
      // After a three-letter extension the blank counts first: " 413" gives 8.
      {"encryption",
       [](SimRun& r) { r.machine.files().addFile("C:\\MEMOS.TXT", "Dear all,\r\nthe office moves.\r\n"); },
       {"E", "MEMOS.TXT", "413020"},
       "MEMOS.ZEC",
       encrypted({"Dear all,", "the office moves."}, 8),
       {"Reading MEMOS   .TXT :      26 bytes", "Writing MEMOS   .ZEC :      26 bytes", "",
        "MEMOS   .TXT is now ZeltoENcrypted with password ****** in MEMOS   .ZEC",
        "Type ZELTOX10 without parameters to see HELP!"}},
      {"decryption, Enter at the prompt",
       prepareDecryptionAnsweredWithEnter,
       {"C", "MEMOS.ZEC", "413020"},
       "MEMOS.ZDC",
       "Dear all,\r\nbye\r\n",
       {"Reading MEMOS   .ZEC :      12 bytes", "Writing MEMOS   .ZDC :      12 bytes", "",
        "MEMOS   .ZEC is now ZeltoDEcrypted with password ****** in MEMOS   .ZDC",
        "Convert MEMOS   .ZDC to MEMOS   .TXT ? (Enter=Yes/Other=No)", "        1 file(s) copied",
        "Type ZELTOX10 without parameters to see HELP!"}},
  };
  for (const auto& c : cases) {
    SimRun other;
    c.prepare(other);
    const auto fileOf = [&](const std::string& name) { return other.machine.files().fileBytes("C:\\" + name); };
    const std::optional<std::string> inputBefore = fileOf(c.arguments[1]);
    // Ends the wait after the closing message. In the decryption case the Enter scheduled at one
    // second has answered the convert prompt before it.
    other.machine.input().scheduleKey(other.machine.clock().nowNs() + 60'000'000'000, letterKey('k'));
    other.run(c.arguments);
    EXPECT_TRUE(other.failures.empty()) << c.what;
    EXPECT_EQ(fileOf(c.outputName), c.output) << c.what;
    EXPECT_EQ(fileOf(c.arguments[1]), inputBefore) << c.what << ": the input is left as it was";
    // Goes one row past the expected ones, so that an extra line on the screen fails the case too.
    for (std::size_t row = 1; row <= c.rows.size() + 1; ++row)
      EXPECT_EQ(other.row(static_cast<int>(row)), row <= c.rows.size() ? c.rows[row - 1] : "")
          << c.what << ", row " << row;
  }
}

TEST_F(RunsTest, EachLineSoundsOneUnitAt100Hz) {
  addFile("A.TXT", "1\r\n2\r\n3\r\n4\r\n5\r\n");
  runWithKey({"E", "A.TXT", "1"});
  const auto& tones = run.machine.speaker().tones();
  ASSERT_EQ(tones.size(), 5u);
  for (const auto& tone : tones) {
    // The timer chip's clock of 1,193,182 Hz divided by 100 Hz is 11931.82, cut to 11931.
    EXPECT_EQ(tone.divisor, 11931);
    EXPECT_EQ(tone.units, 1u);
  }
}

TEST_F(RunsTest, EnterAtTheConvertPromptRunsTheCopyThroughTheInterpreter) {
  prepareDecryptionAnsweredWithEnter(run);
  // Two keys are now waiting: Enter at one second for the convert prompt, and 'k' at 60 seconds
  // for the closing wait.
  runWithKey({"C", "MEMOS.ZEC", "413020"});
  ASSERT_EQ(run.machine.processes().runs().size(), 1u);
  EXPECT_EQ(run.machine.processes().runs()[0].program, "\\COMMAND.COM");
  EXPECT_EQ(run.machine.processes().runs()[0].arguments, (std::vector<std::string>{"/C", "copy MEMOS.ZDC MEMOS.TXT"}));
  const auto& tones = run.machine.speaker().tones();
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_EQ(tones[0].units, 1u);  // 0.05 ticks is one unit too
}

TEST_F(RunsTest, AnyOtherKeySkipsTheCopyAndAKeyTypedDuringTheRunAnswers) {
  // A letter, Esc (character 27) and F1, which has character 0 and is known by its scan code 59
  // alone.
  for (const KeyEvent key : {letterKey('n'), KeyEvent{KeyKind::ordinary, 27, 1}, KeyEvent{KeyKind::ordinary, 0, 59}}) {
    SimRun other;
    other.machine.files().addFile("C:\\A.ZEC", encrypted({"x"}, 0));
    other.machine.input().pressKey(key);  // typed before the prompt
    other.machine.input().scheduleKey(other.machine.clock().nowNs() + 60'000'000'000, letterKey('k'));
    other.run({"C", "A.ZEC"});
    EXPECT_TRUE(other.machine.processes().runs().empty());
    // Rows 1 to 5 hold the two counts, a blank, the result and the prompt. Without the copy's own
    // output the closing stands in row 6, not in row 7 as after a copy.
    EXPECT_EQ(other.row(6), "Type ZELTOX10 without parameters to see HELP!");
    EXPECT_EQ(other.machine.files().fileBytes("C:\\A.ZDC"), "x\r\n");
  }
}

// The copy command carries the base name as one word or not at all: a name
// the interpreter would split (or take for a switch) would name other files.
TEST_F(RunsTest, EnterCopiesOnlyABaseNameTheCopyCommandCarriesWhole) {
  const struct {
    const char* typed;
    const char* zecPath;
    const char* copyCommand;  // null: Enter skips the copy
  } cases[] = {
      {"B X.ZEC", "C:\\B X.ZEC", nullptr},
      {"/B X.ZEC", "C:\\B X.ZEC", nullptr},
      {"/B.ZEC", "C:\\B.ZEC", nullptr},
      {"SUB/MEMOS.ZEC", "C:\\SUB\\MEMOS.ZEC", "copy SUB/MEMOS.ZDC SUB/MEMOS.TXT"},
      {"SUB\\MEMOS.ZEC", "C:\\SUB\\MEMOS.ZEC", "copy SUB\\MEMOS.ZDC SUB\\MEMOS.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    SimRun other;
    other.machine.files().addDirectory("C:\\SUB");
    other.machine.files().addFile(c.zecPath, encrypted({"x"}, 0));
    // Scripted for each case, also where no copy is expected: the empty list of runs below then
    // shows that the program did not ask for one.
    other.machine.processes().script({machine::Processes::RunResult::ended, {}, {}});
    other.machine.input().pressKey(enterKey);
    other.machine.input().scheduleKey(other.machine.clock().nowNs() + 60'000'000'000, letterKey('k'));
    other.run({"C", c.typed});
    // A skipped copy is no failure: the run goes on to its closing message.
    EXPECT_TRUE(other.failures.empty());
    if (c.copyCommand == nullptr) {
      EXPECT_TRUE(other.machine.processes().runs().empty());
    } else {
      ASSERT_EQ(other.machine.processes().runs().size(), 1u);
      EXPECT_EQ(other.machine.processes().runs()[0].arguments, (std::vector<std::string>{"/C", c.copyCommand}));
    }
  }
}

// NUL bytes are dropped without a line end, so no tone comes for a long
// while; a stop request is still served at the next block read.
TEST_F(RunsTest, AStopRequestEndsTheRunInsideALongStretchOfNuls) {
  addFile("NULS.TXT", std::string(1 << 20, '\0') + "x\r\n");
  // Due at the present time, so the request is already waiting when the run begins.
  run.machine.input().schedule(run.machine.clock().nowNs(), {machine::EventKind::stopRequest, {}});
  run.run({"E", "NULS.TXT", "1"});
  EXPECT_TRUE(run.failures.empty());
  EXPECT_EQ(run.row(1), "");  // the first line was never finished
  EXPECT_TRUE(run.machine.speaker().tones().empty());
  // The output was created but holds nothing; a missing file would compare as no value instead.
  EXPECT_EQ(file("NULS.ZEC"), "");
}

TEST_F(RunsTest, DecryptionReadsZecWhateverExtensionWasTyped) {
  addFile("MEMOS.ZEC", encrypted({"hello"}, 0));
  run.machine.input().pressKey(letterKey('n'));  // answers the convert prompt
  runWithKey({"C", "MEMOS.TXT"});                // "TXT", nothing after: keySum 0
  EXPECT_EQ(file("MEMOS.ZDC"), "hello\r\n");
  EXPECT_EQ(run.row(4), "MEMOS   .ZEC is now ZeltoDEcrypted with password        in MEMOS   .ZDC");
}

TEST_F(RunsTest, FramingReachesTheOutput) {
  // The byte counts show where lines end. A bare LF is part of its line, so "one\ntwo\nthree\n" is
  // a single line of 14 bytes. Byte 26 ends the text: "kept" and "end" give 7, and what follows is
  // not read as text.
  const struct {
    std::string input;
    std::string output;
    const char* row1;
  } cases[] = {
      {"no line end", "no line end\r\n", "Reading A       .    :      11 bytes"},
      {"one\ntwo\nthree\n", "one\ntwo\nthree\n\r\n", "Reading A       .    :      14 bytes"},
      {"kept\r\nend\x1a"
       "dropped\r\n",
       "kept\r\nend\r\n", "Reading A       .    :       7 bytes"},
  };
  for (const auto& c : cases) {
    SimRun other;
    other.machine.files().addFile("C:\\A", c.input);
    other.machine.input().scheduleKey(other.machine.clock().nowNs() + 60'000'000'000, letterKey('k'));
    other.run({"E", "A.", "0"});  // '.', blank: no extension, and "0" counts 0
    EXPECT_EQ(
        other.machine.files().fileBytes("C:\\A.ZEC"),
        encrypted({}, 0) +
            [&] {
              // Cuts the expected text at each CR LF and encrypts the pieces, leaving a bare LF
              // inside its piece. Each output in the table must end in CR LF: without one, find
              // returns npos, start wraps round to 1 and the loop would not end.
              std::string expected;
              std::size_t start = 0;
              while (start < c.output.size()) {
                const std::size_t end = c.output.find("\r\n", start);
                expected += transform::encryptLine(c.output.substr(start, end - start), 0) + "\r\n";
                start = end + 2;
              }
              return expected;
            }())
        << c.input;
    EXPECT_EQ(other.row(1), c.row1) << c.input;
    // The mask has seven places: "0" puts its star directly after the word, while "413020" after a
    // three-letter extension gives a blank and six stars.
    EXPECT_EQ(other.row(4), "A       .    is now ZeltoENcrypted with password*       in A       .ZEC");
  }
}

struct FailureCase {
  const char* name;
  std::vector<std::string> arguments;
  std::function<void(SimRun&)> prepare;
  FailureKind kind;
  const char* outputName;             // nullptr: the output is not looked at
  std::optional<std::string> output;  // none: the output does not exist
};

// The outputs show the order of the steps. A missing input leaves no output, so the input is
// opened first; an empty input leaves an empty output, so that file is created before the first
// read fails. Lines finished before a refused one stay.
TEST_F(RunsTest, FailuresEndInTheTrapWithTheFilesAsTheyStand) {
  const std::string twoLines = "ab\r\ncd\r\n";
  const FailureCase cases[] = {
      {"missing input", {"E", "GONE.TXT", "1"}, [](SimRun&) {}, FailureKind::fileNotFound, "GONE.ZEC", std::nullopt},
      {"empty input",
       {"E", "A.TXT", "1"},
       [](SimRun& r) { r.machine.files().addFile("C:\\A.TXT", ""); },
       FailureKind::inputPastEndOfFile,
       "A.ZEC",
       ""},
      {"byte 26 first",
       {"E", "A.TXT", "1"},
       [](SimRun& r) {
         // The literal is split because a hex escape takes in all hex digits that follow:
         // "\x1aabc" would be one escape, not byte 26 and three letters.
         r.machine.files().addFile("C:\\A.TXT",
                                   "\x1a"
                                   "abc");
       },
       FailureKind::inputPastEndOfFile,
       "A.ZEC",
       ""},
      {"refused line",
       {"E", "A.TXT"},
       [](SimRun& r) { r.machine.files().addFile("C:\\A.TXT", "ok\r\nab\xff\r\nlater\r\n"); },
       FailureKind::illegalFunctionCall,
       "A.ZEC",
       "ok\r\n"},
      {"wrong password",
       {"C", "A.", "9999"},
       [](SimRun& r) { r.machine.files().addFile("C:\\A.ZEC", "ok\r\n\x21\x21\r\n"); },
       FailureKind::illegalFunctionCall,
       nullptr,
       std::nullopt},
      {"ZEC extension",
       {"E", "A.ZEC", "1"},
       [](SimRun& r) { r.machine.files().addFile("C:\\A.ZEC", "x\r\n"); },
       FailureKind::fileAlreadyOpen,
       "A.ZEC",
       "x\r\n"},
      {"disk full at the close",
       {"E", "A.TXT"},
       [&](SimRun& r) {
         r.machine.files().addFile("C:\\A.TXT", twoLines);
         // Lets 3 of the 8 output bytes through, so the file ends in the middle of the first CR
         // LF.
         r.machine.files().shortNextWrite(3);
       },
       FailureKind::diskFull,
       "A.ZEC",
       "ab\r"},
      {"bad name", {"E", "A+B.TXT", "1"}, [](SimRun&) {}, FailureKind::badFileName, nullptr, std::nullopt},
  };
  for (const FailureCase& c : cases) {
    SimRun other;
    c.prepare(other);
    // No key is scheduled: the trap's wait runs out by itself after about five seconds.
    other.run(c.arguments);
    ASSERT_EQ(other.failures.size(), 1u) << c.name;
    EXPECT_EQ(other.failures[0].kind, c.kind) << c.name;
    EXPECT_EQ(other.row(2), "Please check and then retry.  Thank you.") << c.name;
    if (c.outputName) {
      EXPECT_EQ(other.machine.files().fileBytes(std::string("C:\\") + c.outputName), c.output) << c.name;
    }
  }
}

TEST_F(RunsTest, WrongPasswordKeepsTheLinesBeforeTheRefusedOne) {
  addFile("A.ZEC", "ok\r\n!!\r\n");  // '!' minus 36 would fall below 0
  // The four nines add up to 36, and '!' is 33, so the second line would come to -3 and is
  // refused.
  run.run({"C", "A.", "9999"});
  EXPECT_EQ(onlyFailure(), FailureKind::illegalFunctionCall);
  // The line before it was accepted under the wrong password, so its meaningless text is what the
  // file keeps.
  EXPECT_EQ(file("A.ZDC"), transform::decryptLine("ok", 36) + "\r\n");
}

TEST_F(RunsTest, ACopyCommandLongerThan124BytesFailsAfterTheZdcIsComplete) {
  std::string directory = "C:\\";
  std::string path;
  for (int i = 0; i < 7; ++i) {
    path += "DIRECTRY\\";
    // Adds the levels from the outside in, each without its trailing backslash, so a parent exists
    // before its child.
    run.machine.files().addDirectory(directory + path.substr(0, path.size() - 1));
  }
  // The command is "copy ", the base name, ".ZDC", a blank, the base name again and ".TXT": 14
  // bytes and twice the name. 55 bytes give exactly 124, and 67 give 148.
  const std::string baseName = "C:\\" + path + "M";  // 3 + 63 + 1 = 67 bytes > 55
  run.machine.files().addFile(baseName + ".ZEC", encrypted({"x"}, 0));
  run.machine.input().pressKey(enterKey);
  run.run({"C", baseName + ".ZEC"});
  EXPECT_EQ(onlyFailure(), FailureKind::illegalFunctionCall);
  EXPECT_TRUE(run.machine.processes().runs().empty());
  EXPECT_EQ(run.machine.files().fileBytes(baseName + ".ZDC"), "x\r\n");
}

TEST_F(RunsTest, RunningTheSameEncryptionTwiceReplacesTheLongerFile) {
  addFile("A.TXT", "short\r\n");
  // Far longer than the 7 new bytes, so any remainder of the earlier text would show after them.
  addFile("A.ZEC", std::string(2000, 'z'));
  runWithKey({"E", "A.TXT"});
  EXPECT_EQ(file("A.ZEC"), encrypted({"short"}, 0));
}

TEST_F(RunsTest, ABreakSilencesTheSpeakerAndLeavesTheEarlierFileAsItWas) {
  std::string lines;
  for (int i = 0; i < 200; ++i) lines += "line\r\n";
  addFile("A.TXT", lines);
  addFile("A.ZEC", "earlier\r\n");
  // Each line sounds one unit, so 50 units fall well inside the 200 lines, with output already
  // under way.
  const std::int64_t breakNs = run.machine.clock().nowNs() + machine::soundUnitsToNs(50);  // about line 50
  run.machine.input().scheduleKey(breakNs, {KeyKind::ctrlBreak, 0, 70});
  run.machine.input().scheduleKey(breakNs + 1'000'000'000, letterKey('k'));  // answers "Hit any key"
  run.run({"E", "A.TXT", "1"});
  EXPECT_EQ(run.machine.speaker().stops(), std::vector<std::int64_t>{breakNs});
  // Unlike a failure that ends in the trap, which leaves the partial output under its name, a
  // break gives up the new text: the earlier file stays, and neither a pending file nor an open
  // handle is left.
  EXPECT_EQ(file("A.ZEC"), "earlier\r\n");
  EXPECT_EQ(run.machine.files().pendingFiles(), 0u);
  EXPECT_EQ(run.machine.files().openHandles(), 0u);
}

}  // namespace
