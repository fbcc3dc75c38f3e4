// The printer file LPT1.PRN in a fresh start directory.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "machine/host/files/file_printer.h"
#include "tests/unit/scratch_directory.h"

namespace machine::host {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives none, which keeps a missing file apart from an empty one.
std::optional<std::string> contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FilePrinter, AppendsToARegularFileOrANewOneAndLeavesAnythingElseAlone) {
  const testing_support::ScratchDirectory scratch("printer");
  const fs::path& base = scratch.path();
  const fs::path start = base / "c";
  const fs::path outside = base / "OUTSIDE.TXT";
  const fs::path printerFile = start / FilePrinter::fileName;
  const struct {
    const char* what;
    std::function<void()> setUp;
    std::optional<std::string> printed;  // what LPT1.PRN holds after; none: it is no file of its own
  } cases[] = {
      {"none there", [] {}, "line\r\n"},
      {"a regular file", [&] { std::ofstream(printerFile, std::ios::binary) << "before\r\n"; }, "before\r\nline\r\n"},
      {"a link to a file outside", [&] { fs::create_symlink(outside, printerFile); }, std::nullopt},
      {"a link to no file yet", [&] { fs::create_symlink(base / "NEW.TXT", printerFile); }, std::nullopt},
      {"a directory", [&] { fs::create_directory(printerFile); }, std::nullopt},
  };
  // Each row starts with a new, empty directory and a rewritten outside file, so nothing a former
  // row left can count.
  for (const auto& c : cases) {
    fs::create_directory(start);
    std::ofstream(outside, std::ios::binary) << "outside\r\n";
    c.setUp();
    {
      const int directoryFd = ::open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      // The inner block ends the printer's life before its file is read back.
      FilePrinter printer(directoryFd);
      printer.print("line\r\n");
      ::close(directoryFd);
    }
    // `symlink_status` looks at the link itself. Following it would take a link to OUTSIDE.TXT for
    // a regular file.
    EXPECT_EQ(fs::is_regular_file(fs::symlink_status(printerFile)) ? contents(printerFile) : std::nullopt, c.printed)
        << c.what;
    EXPECT_EQ(contents(outside), "outside\r\n") << c.what;
    // Opening the dangling link for creation would have made this file.
    EXPECT_FALSE(fs::exists(base / "NEW.TXT")) << c.what;
    fs::remove_all(start);
  }

  // A FIFO is never opened: the echo does not wait for a reader, nor feed one.
  fs::create_directory(start);
  ASSERT_EQ(::mkfifo(printerFile.c_str(), 0666), 0);
  // The reader must be there before the print, so that a line written into the FIFO could be seen.
  // O_NONBLOCK lets this open return although nobody writes.
  const int reader = ::open(printerFile.c_str(), O_RDONLY | O_NONBLOCK);
  {
    const int directoryFd = ::open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    FilePrinter printer(directoryFd);
    printer.print("line\r\n");
    ::close(directoryFd);
  }
  char byte = 0;
  // Without a writer the read gives 0, and with one that sent nothing it gives -1. A result of 1
  // would mean the line went into the FIFO.
  EXPECT_LE(::read(reader, &byte, 1), 0);
  ::close(reader);
}

}  // namespace
}  // namespace machine::host
