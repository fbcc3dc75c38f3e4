/*
 * Makes opens, transfers and closes fail on a simulated file system, then checks the failure kind
 * reported and the state left behind. Each case builds its own SimChannels, prepares files or arms
 * a fault through its files member, and drives numbered channels through its table. failureOf
 * turns what happens inside a lambda into an optional failure kind, with nullopt when nothing
 * failed. Output is buffered in 512-byte blocks, so when a fault is armed and how many bytes are
 * written decide which call meets it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tests/unit/textfile_support.h"

namespace textfile {
namespace {

using machine::FileError;
using machine::sim::FileCall;
using runtime::FailureKind;

// One row of the open table. setUp runs once the standard files exist and just before the open;
// forWriting picks which of the two opens gets the name.
struct OpenCase {
  const char* what;
  std::function<void(machine::sim::SimFiles&)> setUp;
  bool forWriting;
  std::string name;
  FailureKind failure;
};

TEST(TextFileOpen, FailuresLeaveNoChannel) {
  // skip lets that many calls of the same kind through before the fault strikes. With skip 1 on
  // openForWrite, the first open finds no NEW.TXT, the file is created, and the second open, the
  // reopen, fails.
  const auto fail = [](FileCall call, FileError error, int skip = 0) {
    // Captured by value, because the returned lambda runs long after this call's parameters are
    // gone.
    return [=](machine::sim::SimFiles& files) { files.failNext(call, error, skip); };
  };
  const auto nothing = [](machine::sim::SimFiles&) {};
  const auto readOnly = [](machine::sim::SimFiles& files) { files.setReadOnly("C:\\OUT.TXT"); };
  // The same error can map to different kinds depending on the step: tooManyOpenFiles gives
  // fileNotFound when reading but tooManyFiles when writing, and pathNotFound becomes tooManyFiles
  // at the reopen although a missing directory is reported as pathNotFound.
  const OpenCase cases[] = {
      {"missing file", nothing, false, "NONE.TXT", FailureKind::fileNotFound},
      {"missing directory", nothing, false, "NODIR\\IN.TXT", FailureKind::pathNotFound},
      {"a directory", nothing, false, "SUB", FailureKind::pathFileAccessError},
      {"no such drive", nothing, false, "D:\\IN.TXT", FailureKind::pathNotFound},
      {"sharing", fail(FileCall::openForRead, FileError::sharingViolation), false, "IN.TXT",
       FailureKind::permissionDenied},
      {"denied", fail(FileCall::openForRead, FileError::accessDenied), false, "IN.TXT",
       FailureKind::pathFileAccessError},
      {"other", fail(FileCall::openForRead, FileError::tooManyOpenFiles), false, "IN.TXT", FailureKind::fileNotFound},
      {"i/o", fail(FileCall::openForRead, FileError::ioError), false, "IN.TXT", FailureKind::deviceIoError},
      {"read-only", readOnly, true, "OUT.TXT", FailureKind::pathFileAccessError},
      {"missing directory", nothing, true, "NODIR\\OUT.TXT", FailureKind::pathNotFound},
      {"sharing", fail(FileCall::openForWrite, FileError::sharingViolation), true, "OUT.TXT",
       FailureKind::permissionDenied},
      {"write-protected", fail(FileCall::openForWrite, FileError::writeProtected), true, "OUT.TXT",
       FailureKind::permissionDenied},
      {"other", fail(FileCall::openForWrite, FileError::tooManyOpenFiles), true, "OUT.TXT", FailureKind::tooManyFiles},
      {"create: directory full", fail(FileCall::create, FileError::directoryFull), true, "NEW.TXT",
       FailureKind::tooManyFiles},
      {"create: denied", fail(FileCall::create, FileError::accessDenied), true, "NEW.TXT",
       FailureKind::pathFileAccessError},
      {"create: missing", fail(FileCall::create, FileError::fileNotFound), true, "NEW.TXT", FailureKind::fileNotFound},
      {"create: other", fail(FileCall::create, FileError::tooManyOpenFiles), true, "NEW.TXT",
       FailureKind::tooManyFiles},
      {"reopen: denied", fail(FileCall::openForWrite, FileError::accessDenied, 1), true, "NEW.TXT",
       FailureKind::pathFileAccessError},
      {"reopen: missing", fail(FileCall::openForWrite, FileError::fileNotFound, 1), true, "NEW.TXT",
       FailureKind::fileNotFound},
      {"reopen: other", fail(FileCall::openForWrite, FileError::pathNotFound, 1), true, "NEW.TXT",
       FailureKind::tooManyFiles},
  };
  for (const auto& c : cases) {
    SimChannels s;
    s.files.addDirectory("C:\\SUB");
    s.files.addFile("C:\\IN.TXT", "A\r\n");
    s.files.addFile("C:\\OUT.TXT", "old\r\n");
    // Must follow the addFile calls, since the read-only row marks OUT.TXT, which has to exist by
    // then.
    c.setUp(s.files);
    const auto open = [&] { c.forWriting ? s.table.openForWriting(1, c.name) : s.table.openForReading(1, c.name); };
    EXPECT_EQ(failureOf(open), c.failure) << c.what;
    // A number that was never assigned answers this way, so the failed open did not leave channel
    // 1 half registered.
    EXPECT_EQ(failureOf([&] { s.table.atEnd(1); }), FailureKind::badFileNameOrNumber) << c.what;
    EXPECT_EQ(s.files.openHandles(), 0u) << c.what;
    // A failed open for writing must not have cut the existing file; the rows that read check it
    // as well.
    EXPECT_EQ(s.files.fileBytes("C:\\OUT.TXT"), "old\r\n") << c.what;
  }
}

TEST(TextFileOpen, AFileStandardOutputGoesIntoIsRefusedBeforeAnythingIsRead) {
  const struct {
    const char* standardOutput;
    std::optional<FailureKind> failure;
  } cases[] = {
      {"C:\\IN.TXT", FailureKind::permissionDenied},   // appended to, the input would grow without end
      {"C:\\OUT.TXT", FailureKind::permissionDenied},  // the run's text and the screen's in one file
      {"C:\\OTHER.TXT", std::nullopt},
  };
  for (const auto& c : cases) {
    SimChannels s;
    s.files.addFile("C:\\IN.TXT", "A\r\n");
    s.files.addFile("C:\\OUT.TXT", "old\r\n");
    s.files.addFile("C:\\OTHER.TXT", "");
    s.files.setStandardOutput(c.standardOutput);
    // Both opens share one lambda, and a failure skips the rest. The IN.TXT row stops at the first
    // open, the OUT.TXT row at the second with channel 1 already open, and the last row completes
    // both.
    EXPECT_EQ(failureOf([&] {
                s.table.openForReading(1, "in.txt");
                s.table.openForWriting(2, "out.txt");
              }),
              c.failure)
        << c.standardOutput;
    EXPECT_EQ(s.files.calls(FileCall::read), 0) << c.standardOutput;
    // OUT.TXT already exists, so a permitted open makes one pending file to replace it later; a
    // refused one must not get that far.
    EXPECT_EQ(s.files.calls(FileCall::createPending), c.failure ? 0 : 1) << c.standardOutput;
    // Abandoning instead of closing drops the pending file, which is why OUT.TXT keeps its old
    // bytes even in the row where the open succeeded.
    s.table.abandonAll();
    EXPECT_EQ(s.files.openHandles(), 0u) << c.standardOutput;
    EXPECT_EQ(s.files.fileBytes("C:\\OUT.TXT"), "old\r\n") << c.standardOutput;
  }
}

TEST(TextFileOpen, ChannelNumbersAndFullPaths) {
  SimChannels s;
  s.files.addFile("C:\\IN.TXT", "A\r\n");
  // IN.TXT exists, so the failure can only come from the channel number.
  for (const int number : {0, 256, -1})
    EXPECT_EQ(failureOf([&] { s.table.openForReading(number, "IN.TXT"); }), FailureKind::badFileNameOrNumber);
  EXPECT_EQ(failureOf([&] { s.table.readLine(3); }), FailureKind::badFileNameOrNumber);
  EXPECT_EQ(failureOf([&] { s.table.writeLine(3, "x"); }), FailureKind::badFileNameOrNumber);

  s.table.openForReading(1, "IN.TXT");
  s.table.openForReading(3, "in.txt");  // a second reader is never refused
  // OTHER.TXT does not exist, yet the answer is fileAlreadyOpen: the channel number is checked
  // before the file is looked for.
  EXPECT_EQ(failureOf([&] { s.table.openForReading(1, "OTHER.TXT"); }), FailureKind::fileAlreadyOpen);
  // Drive and letter case differ, but the name still leads to the file channels 1 and 3 are
  // reading.
  EXPECT_EQ(failureOf([&] { s.table.openForWriting(2, "c:\\in.txt"); }), FailureKind::fileAlreadyOpen);
  EXPECT_EQ(s.files.fileBytes("C:\\IN.TXT"), "A\r\n");
  EXPECT_EQ(s.table.readLine(1), "A");
  // An open channel used in the wrong direction gives badFileMode, unlike the unopened channel 3
  // above.
  EXPECT_EQ(failureOf([&] { s.table.writeLine(1, "x"); }), FailureKind::badFileMode);
  s.table.openForWriting(2, "OUT.TXT");
  EXPECT_EQ(failureOf([&] { s.table.readLine(2); }), FailureKind::badFileMode);
}

TEST(TextFileTransfer, RefusedReadsAndWritesLeaveTheChannelOpen) {
  const struct {
    FileCall call;
    FileError error;
    FailureKind failure;
  } cases[] = {
      {FileCall::read, FileError::sharingViolation, FailureKind::permissionDenied},
      {FileCall::read, FileError::accessDenied, FailureKind::pathFileAccessError},
      {FileCall::read, FileError::ioError, FailureKind::deviceIoError},
      {FileCall::write, FileError::accessDenied, FailureKind::pathFileAccessError},
      {FileCall::write, FileError::writeProtected, FailureKind::permissionDenied},
      {FileCall::truncate, FileError::accessDenied, FailureKind::pathFileAccessError},
  };
  for (const auto& c : cases) {
    SimChannels s;
    s.files.addFile("C:\\IN.TXT", "A\r\nB\r\n");
    s.table.openForReading(1, "IN.TXT");
    s.table.openForWriting(2, "OUT.TXT");
    // Armed after both opens, so that the fault meets the transfer.
    s.files.failNext(c.call, c.error);
    const auto transfer = [&] {
      if (c.call == FileCall::read)
        s.table.readLine(1);
      else
        for (int i = 0; i < 200; ++i) s.table.writeLine(2, "0123456789");
    };
    EXPECT_EQ(failureOf(transfer), c.failure);
    // In the read rows this is a retry, and getting the first line shows that the refused read
    // lost nothing.
    EXPECT_EQ(s.table.readLine(1), "A");
    s.table.writeLine(2, "Z");
  }
}

TEST(TextFileTransfer, ShortWriteClosesTheChannelAndKeepsWhatWasStored) {
  SimChannels s;
  s.table.openForWriting(2, "OUT.TXT");
  s.files.shortNextWrite(100);
  const std::string line(78, 'x');
  EXPECT_EQ(failureOf([&] {
              // Six lines make 480 bytes and the seventh makes 560, so the first block goes out
              // during the seventh and is the write cut short.
              for (int i = 0; i < 7; ++i) s.table.writeLine(2, line);
            }),
            FailureKind::diskFull);
  // The 100 bytes stored are the first line with its CR LF, 80 bytes, and 20 bytes of the second.
  EXPECT_EQ(s.files.fileBytes("C:\\OUT.TXT"), (line + "\r\n" + line).substr(0, 100));
  EXPECT_EQ(s.files.openHandles(), 0u);
  // Unlike a refused write, a short one removes the channel, so its number is unknown afterwards.
  EXPECT_EQ(failureOf([&] { s.table.writeLine(2, "x"); }), FailureKind::badFileNameOrNumber);
}

TEST(TextFileTransfer, FailuresInCloseAllRemoveTheChannel) {
  const struct {
    std::function<void(machine::sim::SimFiles&)> setUp;
    FailureKind failure;
    bool earlierFile = false;  // the output goes to a pending file that is to replace it
  } cases[] = {
      {[](auto& files) { files.failNext(FileCall::write, FileError::accessDenied); }, FailureKind::pathFileAccessError},
      {[](auto& files) { files.shortNextWrite(1); }, FailureKind::diskFull},
      {[](auto& files) { files.failNext(FileCall::close, FileError::diskFull); }, FailureKind::diskFull},
      {[](auto& files) { files.failNext(FileCall::commitPending, FileError::diskFull); }, FailureKind::diskFull, true},
  };
  for (const auto& c : cases) {
    SimChannels s;
    // commitPending is reached only when an earlier file is to be replaced.
    if (c.earlierFile) s.files.addFile("C:\\OUT.TXT", "earlier\r\n");
    s.table.openForWriting(2, "OUT.TXT");
    // These three bytes stay in the buffer, so the write faults armed next strike inside closeAll.
    s.table.writeLine(2, "A");
    c.setUp(s.files);
    EXPECT_EQ(failureOf([&] { s.table.closeAll(); }), c.failure);
    EXPECT_EQ(s.files.openHandles(), 0u);
    // The failing close already removed the channel, so a second one finds nothing to do.
    EXPECT_EQ(failureOf([&] { s.table.closeAll(); }), std::nullopt);
  }
}

TEST(TextFileTransfer, PastTheEndAndTooLongKeepTheChannelOpen) {
  SimChannels s;
  s.files.addFile("C:\\IN.TXT", "");
  s.table.openForReading(1, "IN.TXT");
  EXPECT_EQ(failureOf([&] { s.table.readLine(1); }), FailureKind::inputPastEndOfFile);
  EXPECT_EQ(failureOf([&] { s.table.readLine(1); }), FailureKind::inputPastEndOfFile);
  EXPECT_TRUE(s.table.atEnd(1));
}

TEST(TextFileWrite, BlocksOf512BytesCutTheOldFileAtTheFirstFlush) {
  SimChannels s;
  s.files.addFile("C:\\OUT.TXT", std::string(5000, 'o'));
  s.table.openForWriting(2, "OUT.TXT");
  const std::string line(78, 'x');
  for (int i = 0; i < 100; ++i) s.table.writeLine(2, line);  // 8000 bytes: 15 full blocks and 320 bytes
  EXPECT_EQ(s.files.calls(FileCall::write), 15);
  EXPECT_EQ(s.files.calls(FileCall::truncate), 1);
  s.table.closeAll();
  // The sixteenth write is the close sending the last 320 bytes.
  EXPECT_EQ(s.files.calls(FileCall::write), 16);
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += line + "\r\n";
  EXPECT_EQ(s.files.fileBytes("C:\\OUT.TXT"), expected);
}

TEST(TextFileWrite, AFullBlockGoesOutWhenAnotherByteFollowsIt) {
  const struct {
    std::size_t lineBytes;  // the line, then CR LF
    std::size_t storedAfterIt;
  } cases[] = {{509, 0}, {510, 0}, {511, 512}, {1022, 512}, {2000, 1536}, {32766, 32256}};
  for (const auto& c : cases) {
    SimChannels s;
    s.table.openForWriting(2, "OUT.TXT");
    const std::string line(c.lineBytes, 'x');
    s.table.writeLine(2, line);
    EXPECT_EQ(s.files.fileBytes("C:\\OUT.TXT")->size(), c.storedAfterIt) << c.lineBytes;
    s.table.writeLine(2, "y");
    s.table.closeAll();
    EXPECT_EQ(s.files.fileBytes("C:\\OUT.TXT"), line + "\r\ny\r\n") << c.lineBytes;
  }
}

TEST(TextFileWrite, BytesGoOutUnchangedAndAnUnwrittenFileIsEmptied) {
  SimChannels s;
  s.files.addFile("C:\\OUT.TXT", "old contents");
  s.files.addFile("C:\\EMPTY.TXT", "old contents");
  s.table.openForWriting(2, "OUT.TXT");
  s.table.openForWriting(3, "EMPTY.TXT");
  EXPECT_EQ(s.files.fileBytes("C:\\OUT.TXT"), "old contents");
  s.table.writeLine(2, "");
  // The length is given because the text ends in a NUL, where a plain literal would be cut.
  s.table.writeLine(2, std::string("a\rb\nc\x1a\0", 7));
  s.table.closeAll();
  EXPECT_EQ(s.files.fileBytes("C:\\OUT.TXT"), std::string("\r\na\rb\nc\x1a\0\r\n", 11));
  EXPECT_EQ(s.files.fileBytes("C:\\EMPTY.TXT"), "");
  EXPECT_EQ(s.files.openHandles(), 0u);
}

TEST(TextFileWrite, DeviceTakesEachLineAtOnceWithoutTheEndMark) {
  SimChannels s;
  s.files.addDevice("C:\\TTY", "");
  s.table.openForWriting(2, "TTY");
  // The literal is split because b is a hex digit and would otherwise join the \x1a escape.
  s.table.writeLine(2,
                    "a\x1a"
                    "b");
  // Checked without a close: a device line does not wait for a full block, and the 0x1A byte is
  // dropped, whereas a file keeps it.
  EXPECT_EQ(s.files.fileBytes("C:\\TTY"), "ab\r\n");
}

TEST(TextFileEnd, ProgramExitAfterAFailureKeepsEveryLineWritten) {
  SimChannels s;
  s.files.addFile("C:\\IN.TXT", "one\r\ntwo\r\n");
  // Installed before run so that the read failure in the loop ends the program through the trap.
  s.services.end.installErrorTrap([&] { s.services.end.endProgram(console::EndStep::endAtOnce); });
  s.services.end.run([&] {
    s.table.openForReading(1, "IN.TXT");
    s.table.openForWriting(2, "OUT.TXT");
    // The third readLine fails and ends the loop. The two lines written, 10 bytes, are still in
    // the buffer then, and no closeAll follows, so ending the program has to store them.
    for (;;) s.table.writeLine(2, s.table.readLine(1));
  });
  EXPECT_EQ(s.services.end.failures().front().kind, FailureKind::inputPastEndOfFile);
  EXPECT_EQ(s.files.fileBytes("C:\\OUT.TXT"), "one\r\ntwo\r\n");
  EXPECT_EQ(s.files.openHandles(), 0u);
}

}  // namespace
}  // namespace textfile
