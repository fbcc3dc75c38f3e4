// Output replaces an earlier file only when the run closes its channels
// normally; a run that does not finish leaves the earlier file as it was.

#include <gtest/gtest.h>

#include <functional>

#include "tests/unit/textfile_support.h"

namespace textfile {
namespace {

using machine::FileError;
using machine::sim::FileCall;
using runtime::FailureKind;

const std::string earlier = "earlier line one\r\nearlier line two\r\n";
// With its CR and LF each such line takes 80 bytes in the file, so ten make 800.
const std::string line(78, 'x');

std::string lines(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += line + "\r\n";
  return bytes;
}

TEST(PendingOutput, ARunThatDoesNotFinishNeverDestroysTheEarlierFile) {
  const struct {
    const char* what;
    std::function<void(machine::sim::SimFiles&)> setUp;
    bool closesNormally;  // the run reaches closeAll
    FailureKind failure;
    // The input case keeps all 800 bytes, because the end still writes out what was buffered. The
    // disk-full case keeps the 100 bytes that the short write took. In the last case 512 bytes are
    // already out, and the write refused in closeAll loses the other 288.
    std::string withoutEarlier;  // what the name holds when no file stood there
  } cases[] = {
      {"input ends", [](auto&) {}, false, FailureKind::inputPastEndOfFile, lines(10)},
      {"disk full", [](auto& f) { f.shortNextWrite(100); }, false, FailureKind::diskFull, lines(10).substr(0, 100)},
      {"flush refused in closeAll", [](auto& f) { f.failNext(FileCall::write, FileError::accessDenied, 1); }, true,
       FailureKind::pathFileAccessError, lines(10).substr(0, 512)},
  };
  for (const bool earlierFile : {true, false}) {
    for (const auto& c : cases) {
      SimChannels s;
      s.files.addFile("C:\\IN.TXT", "");
      if (earlierFile) s.files.addFile("C:\\OUT.TXT", earlier);
      // Ending from the trap runs the end hook that SimChannels added, which abandons the open
      // channels instead of closing them normally.
      s.services.end.installErrorTrap([&] { s.services.end.endProgram(console::EndStep::endAtOnce); });
      s.services.end.run([&] {
        s.table.openForReading(1, "IN.TXT");
        s.table.openForWriting(2, "OUT.TXT");
        // The fault is armed after both opens, so that it strikes the output written below.
        c.setUp(s.files);
        for (int i = 0; i < 10; ++i) s.table.writeLine(2, line);
        if (c.closesNormally) s.table.closeAll();
        // IN.TXT is empty, so this read fails in the first case; in the others the failure comes
        // earlier and this line is not reached.
        s.table.readLine(1);
      });
      EXPECT_EQ(s.services.end.failures().front().kind, c.failure) << c.what;
      EXPECT_EQ(s.files.fileBytes("C:\\OUT.TXT"), earlierFile ? earlier : c.withoutEarlier) << c.what;
      EXPECT_EQ(s.files.pendingFiles(), 0u) << c.what;
      EXPECT_EQ(s.files.openHandles(), 0u) << c.what;
    }
  }
}

TEST(PendingOutput, ANormalCloseReplacesTheEarlierFileCompletely) {
  SimChannels s;
  s.files.addFile("C:\\OUT.TXT", lines(20));
  s.table.openForWriting(2, "out.txt");
  s.table.writeLine(2, "new");
  for (int i = 0; i < 20; ++i) s.table.writeLine(2, line);
  // By now 1605 bytes have been handed over, more than output buffering holds back, so this shows
  // that they go elsewhere than into the earlier file.
  EXPECT_EQ(s.files.fileBytes("C:\\OUT.TXT"), lines(20));  // untouched until the close
  s.table.closeAll();
  EXPECT_EQ(s.files.fileBytes("C:\\OUT.TXT"), "new\r\n" + lines(20));
  EXPECT_EQ(s.files.pendingFiles(), 0u);
}

TEST(PendingOutput, AFailedReplacementKeepsTheEarlierFile) {
  SimChannels s;
  s.files.addFile("C:\\OUT.TXT", earlier);
  s.table.openForWriting(2, "OUT.TXT");
  s.table.writeLine(2, line);
  // The writes succeed here and only the replacement fails, so closeAll reports it and the pending
  // file must be gone afterwards.
  s.files.failNext(FileCall::commitPending, FileError::ioError);
  EXPECT_EQ(failureOf([&] { s.table.closeAll(); }), FailureKind::deviceIoError);
  EXPECT_EQ(s.files.fileBytes("C:\\OUT.TXT"), earlier);
  EXPECT_EQ(s.files.pendingFiles(), 0u);
  EXPECT_EQ(s.files.openHandles(), 0u);
}

TEST(PendingOutput, OpenChecksAreMadeOnTheFileItself) {
  SimChannels s;
  s.files.addFile("C:\\RO.TXT", earlier);
  s.files.setReadOnly("C:\\RO.TXT");
  EXPECT_EQ(failureOf([&] { s.table.openForWriting(2, "RO.TXT"); }), FailureKind::pathFileAccessError);
  // A name with no file behind it is opened through create, an existing one through createPending;
  // a full directory gives the same failure either way.
  s.files.failNext(FileCall::create, FileError::directoryFull);
  EXPECT_EQ(failureOf([&] { s.table.openForWriting(2, "NEW.TXT"); }), FailureKind::tooManyFiles);
  EXPECT_EQ(s.files.fileBytes("C:\\NEW.TXT"), std::nullopt);
  s.files.addFile("C:\\OLD.TXT", earlier);
  s.files.failNext(FileCall::createPending, FileError::directoryFull);
  EXPECT_EQ(failureOf([&] { s.table.openForWriting(2, "OLD.TXT"); }), FailureKind::tooManyFiles);
  EXPECT_EQ(s.files.fileBytes("C:\\OLD.TXT"), earlier);
  EXPECT_EQ(s.files.pendingFiles(), 0u);
  EXPECT_EQ(s.files.openHandles(), 0u);
}

}  // namespace
}  // namespace textfile
