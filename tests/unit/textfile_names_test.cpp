/*
 * Turns file names into full paths, device words or failures and compares each result with a
 * table. A helper folds the three kinds of result into one variant, so that a single table can mix
 * them. The later tests open device names on channel tables, where the direction and the ports
 * already in use decide the outcome.
 */
#include <gtest/gtest.h>

#include <variant>

#include "tests/unit/textfile_support.h"
#include "textfile/dos_path.h"

namespace textfile {
namespace {

using runtime::FailureKind;
using Outcome = std::variant<std::string, DeviceWord, FailureKind>;

// Only drive C gets a current directory, which is why d:x.txt fails while the rooted d:\x.txt does
// not. The device word is tested before the path, so a name that yields one is never compared by
// its path.
Outcome normalised(std::string_view name, std::optional<std::string> currentDirectory = "") {
  machine::sim::SimFiles files;
  files.setCurrentDirectory('C', std::move(currentDirectory));
  NormalisedName result;
  if (const auto failure = failureOf([&] { result = normalisePath(name, files); })) return *failure;
  if (result.device != DeviceWord::none) return result.device;
  return result.fullPath;
}

TEST(NormalisePath, NamesInFullPathsOrFailuresOut) {
  const std::string dirs = "C:\\" + [] {
    std::string s;
    for (int i = 0; i < 13; ++i) s += "AAAAAAAA\\";
    return s;
  }();
  const struct {
    std::string name;
    Outcome outcome;
  } cases[] = {
      {"memos.txt", "C:\\MEMOS.TXT"},
      {"MeMoS.TxT", "C:\\MEMOS.TXT"},
      {"c:memos.txt", "C:\\MEMOS.TXT"},
      {"\\sub\\x", "C:\\SUB\\X"},
      {"C:/a/b.txt", "C:/A/B.TXT"},  // each separator stays as written
      {"d:\\x.txt", "D:\\X.TXT"},    // a rooted name needs no current directory
      {"d:x.txt", FailureKind::deviceUnavailable},
      {"", FailureKind::badFileNameOrNumber},
      {"\x84\xe9.txt", "C:\\\x84\xe9.TXT"},  // only a-z change
      {"my file.txt", "C:\\MY FILE.TXT"},
      {"MEMOS.", "C:\\MEMOS."},  // the final '.' and trailing blanks stay
      {"MEMOS.TX ", "C:\\MEMOS.TX "},
      {"ABCDEFGH.TXT", "C:\\ABCDEFGH.TXT"},
      {"ABCDEFGHI.TXT", FailureKind::badFileName},  // the ninth byte began the extension
      {"ABCDEFGHIJ", "C:\\ABCDEFGH.IJ"},
      {"ABCDEFGHIJKLM", "C:\\ABCDEFGH.IJK"},
      {"MEMO.TEXT", "C:\\MEMO.TEX"},
      {"A.B.C", FailureKind::badFileName},
      {"ABCDEFGHIJ\\X", "C:\\ABCDEFGH.IJ\\X"},
      {".x", FailureKind::badFileName},
      {"...", FailureKind::badFileName},
      {"a\\.b\\c", FailureKind::badFileName},
      {".\\x", "C:\\X"},
      {"sub\\..\\x", "C:\\X"},
      {"\\sub\\.\\x", "C:\\SUB\\X"},
      {"..\\x", FailureKind::badFileName},  // nothing above the root
      {"\\..", FailureKind::badFileName},
      {"a*.txt", FailureKind::badFileName},
      {"a\\b?", FailureKind::badFileName},
      {"*\\x", "C:\\*\\X"},  // wildcards matter only in the last component
      {"c:a:b", FailureKind::badFileName},
      {"x\ty", FailureKind::badFileName},
      {dirs + "ABCDE.TXT", dirs + "ABCDE.TXT"},  // 129 bytes
      {dirs + "ABCDEF.TXT", FailureKind::badFileName},
      {"COM1:9600,N,8,1", DeviceWord::com1},
      {"kybd:x", DeviceWord::kybd},
      {"LPT3:", DeviceWord::lpt3},
      {"pipe:abc", DeviceWord::pipe},
      {"KYBD", "C:\\KYBD"},
      {"COM3:X", FailureKind::badFileName},
  };
  for (const auto& c : cases) EXPECT_EQ(normalised(c.name), c.outcome) << c.name;
  // In AB:C the two letters before the colon form neither a drive nor a device word. The expected
  // value is wrapped in Outcome because the variant's comparison does not convert a bare
  // FailureKind.
  for (const char refused : std::string("\"+,:;<=>[]|\x01\x1f"))
    EXPECT_EQ(normalised(std::string("AB") + refused + "C"), Outcome(FailureKind::badFileName)) << refused;
}

// Each .. takes one component off SUB\DEEP: two reach the root and a third fails. A leading
// backslash skips the current directory.
TEST(NormalisePath, RelativeNamesStartInTheCurrentDirectory) {
  const struct {
    std::string name;
    Outcome outcome;
  } cases[] = {
      {"x", "C:\\SUB\\DEEP\\X"}, {"..\\x", "C:\\SUB\\X"},
      {"..\\..\\x", "C:\\X"},    {"..\\..\\..\\x", FailureKind::badFileName},
      {"\\x", "C:\\X"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalised(c.name, "SUB\\DEEP"), c.outcome) << c.name;
  EXPECT_EQ(normalised("x", std::nullopt), Outcome(FailureKind::deviceUnavailable));
}

TEST(DeviceWords, EachTakesItsDirectionsOnly) {
  const struct {
    std::string name;
    // An empty optional means that the open succeeds.
    std::optional<FailureKind> reading, writing;
  } cases[] = {
      {"KYBD:", std::nullopt, FailureKind::badFileMode},
      {"SCRN:", FailureKind::badFileMode, std::nullopt},
      {"CONS:", FailureKind::badFileMode, std::nullopt},
      {"LPT1:", FailureKind::badFileMode, std::nullopt},
      {"LPT2:", FailureKind::badFileMode, std::nullopt},
      {"LPT3:", FailureKind::badFileMode, std::nullopt},
      {"COM1:", std::nullopt, std::nullopt},
      {"COM2:", std::nullopt, std::nullopt},
      {"PIPE:", FailureKind::deviceUnavailable, FailureKind::deviceUnavailable},
  };
  for (const auto& c : cases) {
    // Separate tables for the two directions keep the COM cases independent, since one table
    // refuses a second channel on the same port.
    SimChannels reader, writer;
    EXPECT_EQ(failureOf([&] { reader.table.openForReading(1, c.name + "X.TXT"); }), c.reading) << c.name;
    EXPECT_EQ(failureOf([&] { writer.table.openForWriting(2, c.name + "X.ZEC"); }), c.writing) << c.name;
  }
}

TEST(DeviceWords, OneChannelPerSerialPort) {
  SimChannels s;
  s.table.openForReading(1, "COM1:X.TXT");
  // The port is matched whatever the case of its name, and the refused open leaves channel 2 free
  // for COM2.
  EXPECT_EQ(failureOf([&] { s.table.openForWriting(2, "com1:X.ZEC"); }), FailureKind::fileAlreadyOpen);
  s.table.openForWriting(2, "COM2:X.ZEC");
  // Opening a COM port for reading succeeds; the failure comes with the read.
  EXPECT_EQ(failureOf([&] { s.table.readLine(1); }), FailureKind::deviceUnavailable);
  s.table.closeAll();
  s.table.openForWriting(2, "COM1:X.ZEC");
}

}  // namespace
}  // namespace textfile
