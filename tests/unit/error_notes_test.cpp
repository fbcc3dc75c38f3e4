/*
 * Runs the whole program on a simulated machine and compares everything it wrote to standard
 * error. One table covers the note about a wait for a key, the other the line naming a failure's
 * cause. Every row gets a fresh `SimRun`, whose files, streams and keys must be set up before
 * `run` is called, because the program goes through to its end inside that call.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sim_program.h"
#include "transform/line_cipher.h"

namespace {

using machine::FileError;
using machine::sim::FileCall;
using runtime::FailureKind;
using testing_support::letterKey;
using testing_support::SimRun;

// This text carries its own line feed, while `CauseCase::line` has none and gets it in the
// comparison.
const std::string keyWaitNote = "encrypt: press a key to go on (the screen's text goes to standard output)\n";

struct KeyWaitCase {
  const char* what;
  bool outputIsConsole;
  bool errorIsConsole;
  bool hasKeyboard;
  std::vector<std::string> arguments;
  std::string expected;
};

// The note needs three things at once: standard output elsewhere, standard error on the terminal,
// and a keyboard. The rows with an empty expectation each break one of them. The row with both a
// question and a closing wait still expects a single note.
TEST(ErrorNotes, AWaitForAKeyNobodySeesIsNotedOnceOnStandardError) {
  const std::string unanswered = "B.ZEC";  // decrypted, then the convert question and the closing wait
  const KeyWaitCase cases[] = {
      {"the screen's text elsewhere", false, true, true, {"X"}, keyWaitNote},
      {"the question and the closing wait", false, true, true, {"C", unanswered, "1"}, keyWaitNote},
      {"standard error elsewhere too", false, false, true, {"X"}, ""},
      {"the screen on the terminal", true, true, true, {"X"}, ""},
      {"no keyboard", false, true, false, {"X"}, ""},
      {"a timed wait: only the failure's cause",
       false,
       true,
       true,
       {"E", "NONE.TXT", "1"},
       "encrypt: NONE.TXT: no such file in this directory\n"},
  };
  for (const KeyWaitCase& test : cases) {
    SimRun run;
    run.machine.streams().setOutputIsConsole(test.outputIsConsole);
    run.machine.streams().setErrorIsConsole(test.errorIsConsole);
    run.machine.input().setHasKeyboard(test.hasKeyboard);
    run.machine.files().addFile("C:\\B.ZEC", "5\r\n");
    // The keys come 10 and 20 simulated seconds from the start, one for the convert question and
    // one for the closing wait.
    for (int second = 1; second <= 2; ++second)
      run.machine.input().scheduleKey(run.machine.clock().nowNs() + second * 10'000'000'000LL, letterKey('n'));
    run.run(test.arguments);
    EXPECT_EQ(run.machine.streams().errorOutput(), test.expected) << test.what;
  }
}

struct CauseCase {
  // Called on the new `SimRun` before the program starts, to add the files and faults the row
  // needs.
  std::vector<std::string> arguments;
  std::function<void(SimRun&)> prepare;
  FailureKind kind;
  std::string line;  // on standard error, once the display is given back
};

TEST(ErrorNotes, EveryFailureTellsItsCauseOnStandardErrorAtTheEnd) {
  // One character over the 32766 that the expected message names.
  const std::string longLine(32767, 'a');
  const auto file = [](const char* name, const std::string& bytes) {
    // Both values are captured by copy because the lambda is called long after the helper
    // returned, when a temporary string passed as `bytes` is gone.
    return [name, bytes](SimRun& run) { run.machine.files().addFile(std::string("C:\\") + name, bytes); };
  };
  const auto memosFailing = [](FileCall call, FileError error) {
    // The file exists, so the injected fault is the only thing wrong. The call chosen decides
    // which file the line names: opening or reading blames MEMOS.TXT, creating or writing blames
    // MEMOS.ZEC.
    return [call, error](SimRun& run) {
      run.machine.files().addFile("C:\\MEMOS.TXT", "Dear all,\r\n");
      run.machine.files().failNext(call, error);
    };
  };
  // The line is encrypted with key 1 to match the password "1" in the rows, so decryption succeeds
  // and the run gets as far as the copy. The Enter key (character 13) is queued beforehand to
  // answer the convert question.
  const auto copyEnds = [](machine::Processes::RunResult result) {
    return [result](SimRun& run) {
      run.machine.files().addFile("C:\\MEMOS.ZEC", transform::encryptLine("hi", 1) + "\r\n");
      run.machine.processes().script({result, {}, {}});
      run.machine.input().pressKey({machine::KeyKind::ordinary, 13, 28});
    };
  };
  const auto nothing = [](SimRun&) {};
  // Password digits are counted over four characters, and the blank after a full extension is the
  // first. So "9999" gives 27, and the '!' (33) in MEMOS.ZEC would become 33 - 27 - 7 = -1. In
  // "12%4" the '%' is the fourth character and so is still refused. Line and column numbers in the
  // expected texts count from 1.
  const CauseCase cases[] = {
      {{"E"}, nothing, FailureKind::overflow, "encrypt: no file named (encrypt E|C NAME.EXT PASSWORD)"},
      {{"E", "MEMOS", "1234"},
       nothing,
       FailureKind::overflow,
       "encrypt: MEMOS: a file name needs a '.' and an extension"},
      {{"E", "MEMOS.T"},
       nothing,
       FailureKind::illegalFunctionCall,
       "encrypt: MEMOS.T: the extension needs three characters"},
      {{"E", "MEMOS.TXT", "12%4"},
       nothing,
       FailureKind::typeMismatch,
       "encrypt: **%*: '%' may not stand among the first four password characters"},
      {{"E", "NOTES.TXT", "1"},
       nothing,
       FailureKind::fileNotFound,
       "encrypt: NOTES.TXT: no such file in this directory"},
      {{"E", "SUB\\NOTES.TXT", "1"}, nothing, FailureKind::pathNotFound, "encrypt: SUB\\NOTES.TXT: no such directory"},
      {{"E", "D:NOTES.TXT", "1"}, nothing, FailureKind::deviceUnavailable, "encrypt: D:NOTES.TXT: no such drive"},
      {{"E", "NO|TES.TXT", "1"}, nothing, FailureKind::badFileName, "encrypt: NO|TES.TXT: not a name DOS accepts"},
      {{"E", "PIPE:.TXT", "1"},
       nothing,
       FailureKind::deviceUnavailable,
       "encrypt: PIPE:.TXT: a device this machine does not have"},
      {{"E", "LPT1:.TXT", "1"}, nothing, FailureKind::badFileMode, "encrypt: LPT1:.TXT: a device that cannot be read"},
      {{"E", "A.ZEC", "1"},
       file("A.ZEC", "x\r\n"),
       FailureKind::fileAlreadyOpen,
       "encrypt: A.ZEC: the file being read"},
      {{"E", "EMPTY.TXT", "1"},
       file("EMPTY.TXT", ""),
       FailureKind::inputPastEndOfFile,
       "encrypt: EMPTY.TXT: the file is empty"},
      {{"E", "LONG.TXT", "1"},
       file("LONG.TXT", "short\r\n" + longLine + "\r\n"),
       FailureKind::illegalFunctionCall,
       "encrypt: LONG.TXT: line 2: a line longer than 32766 characters"},
      {{"E", "HIGH.TXT", "1"},
       file("HIGH.TXT", "ok\r\nab\xff\r\n"),
       FailureKind::illegalFunctionCall,
       "encrypt: HIGH.TXT: line 2, column 3: a character this key cannot encrypt"},
      // Lowered by 27 and 7 for its position, the '!' would fall below 0.
      {{"C", "MEMOS.ZEC", "9999"},
       file("MEMOS.ZEC", "ok\r\nabc\r\n" + std::string(1096, 'a') + "!\r\n"),
       FailureKind::illegalFunctionCall,
       "encrypt: MEMOS.ZEC: line 3, column 1097: a character this key cannot decrypt (wrong password?)"},
      {{"E", "RO.TXT", "1"},
       [](SimRun& run) {
         run.machine.files().addFile("C:\\RO.TXT", "x\r\n");
         // The output file already exists and is read-only, so the expected line names RO.ZEC and
         // not the file being read.
         run.machine.files().addFile("C:\\RO.ZEC", "");
         run.machine.files().setReadOnly("C:\\RO.ZEC");
       },
       FailureKind::pathFileAccessError,
       "encrypt: RO.ZEC: Permission denied"},
      {{"E", "MEMOS.TXT", "1"},
       [](SimRun& run) {
         run.machine.files().addFile("C:\\MEMOS.TXT", "x\r\n");
         // Standard output is made to go into the very file to be encrypted, which the program
         // must refuse to read.
         run.machine.files().setStandardOutput("C:\\MEMOS.TXT");
       },
       FailureKind::permissionDenied,
       "encrypt: MEMOS.TXT: standard output goes into this file"},
      {{"E", "MEMOS.TXT", "1"},
       memosFailing(FileCall::openForRead, FileError::sharingViolation),
       FailureKind::permissionDenied,
       "encrypt: MEMOS.TXT: in use by another program"},
      // DOS calls it a missing file; the cause says what it was.
      {{"E", "MEMOS.TXT", "1"},
       memosFailing(FileCall::openForRead, FileError::tooManyOpenFiles),
       FailureKind::fileNotFound,
       "encrypt: MEMOS.TXT: too many open files"},
      {{"E", "MEMOS.TXT", "1"},
       memosFailing(FileCall::read, FileError::ioError),
       FailureKind::deviceIoError,
       "encrypt: MEMOS.TXT: line 1: the device failed"},
      {{"E", "MEMOS.TXT", "1"},
       memosFailing(FileCall::write, FileError::diskFull),
       FailureKind::diskFull,
       "encrypt: MEMOS.ZEC: the disk is full"},
      {{"E", "MEMOS.TXT", "1"},
       memosFailing(FileCall::create, FileError::directoryFull),
       FailureKind::tooManyFiles,
       "encrypt: MEMOS.ZEC: no room for another entry in the directory"},
      {{"C", "MEMOS.ZEC", "1"},
       copyEnds(machine::Processes::RunResult::notStarted),
       FailureKind::illegalFunctionCall,
       "encrypt: \\COMMAND.COM: the command interpreter for the copy could not be started"},
      {{"C", "MEMOS.ZEC", "1"},
       copyEnds(machine::Processes::RunResult::outOfMemory),
       FailureKind::outOfMemory,
       "encrypt: \\COMMAND.COM: no memory to run the command interpreter for the copy"},
  };
  for (const CauseCase& test : cases) {
    SimRun run;
    test.prepare(run);
    // Ends a wait for a key, should the run come to one, after 60 simulated seconds.
    run.machine.input().scheduleKey(run.machine.clock().nowNs() + 60'000'000'000, letterKey('k'));
    run.run(test.arguments);
    // The file name identifies the row. The row with only "E" has no second argument, so reading
    // index 1 there would be out of range.
    const std::string context = test.arguments.size() > 1 ? test.arguments[1] : test.arguments[0];
    // `front()` on an empty list is undefined, so the test has to stop here if nothing was raised.
    ASSERT_FALSE(run.failures.empty()) << context;
    EXPECT_EQ(run.failures.front().kind, test.kind) << context;
    // The whole stream is compared, so a second line or a stray note would fail the row as well.
    EXPECT_EQ(run.machine.streams().errorOutput(), test.line + "\n") << context;
    EXPECT_EQ(run.row(1).substr(0, 16), "Sorry, the file ") << context;  // the screen is the PC's
  }
}

}  // namespace
