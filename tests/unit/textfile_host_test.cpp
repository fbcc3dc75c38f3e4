// The channels over the real file system, in a fresh start directory.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <thread>
#include <vector>

#include "machine/host/files/host_files.h"
#include "machine/host/life/host_signals.h"
#include "tests/unit/scratch_directory.h"
#include "tests/unit/textfile_support.h"

namespace textfile {
namespace {

namespace fs = std::filesystem;
using runtime::FailureKind;

class HostChannels : public testing::Test {
 protected:
  HostChannels() {
    fs::create_directory(root());
    fs::create_directory(outside());
  }

  fs::path root() const { return base_ / "c"; }
  int hiddenEntries() const {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(root())) count += entry.path().filename().string()[0] == '.';
    return count;
  }
  fs::path outside() const { return base_ / "outside"; }
  // This process's open files in root() that have no name, as /proc/self/fd shows them.
  std::vector<fs::path> unnamedFiles() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const std::string target = fs::read_symlink(entry.path(), error).string();
      if (target.starts_with(root().string() + "/") && target.ends_with(" (deleted)")) found.push_back(entry.path());
    }
    return found;
  }

  static void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  static std::optional<std::string> get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // A channel table whose C:\ is root(), for one use.
  struct Channels {
    explicit Channels(const fs::path& root) : files(root.c_str()) {}
    machine::host::HostFiles files;
    ChannelTable table{files, [] {}};  // no stop request comes
  };

  // Runs `body` in a child process (as an ordinary user when this is root),
  // started in root(), which it names ".": that user may not be able to
  // reach the path to it (a private TMPDIR). Its exit code.
  int inChild(const std::function<int()>& body) {
    fs::permissions(root(), fs::perms::all);
    const pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(root().c_str()) != 0) ::_exit(99);
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
      ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
  }

 private:
  const testing_support::ScratchDirectory scratch_{"textfile"};
  const fs::path base_ = scratch_.path();
};

TEST_F(HostChannels, WrittenLinesReadBackAndNamesMatchAsOnDos) {
  fs::create_directory(root() / "sub");
  put(root() / "sub" / "memos.txt", "lower\r\n");
  put(root() / "Memo.txt", "mixed\r\n");
  put(root() / "MEMO.TXT", "exact\r\n");
  put(root() / "NOEXT", "bare\r\n");
  const struct {
    std::string name;
    std::optional<std::string> firstLine;
  } reads[] = {
      {"sub\\MEMOS.TXT", "lower"}, {"SUB/memos.txt", "lower"}, {"memo.txt", "exact"},
      {"noext.", "bare"},          {"noext  ", "bare"},        {"memos.txt", std::nullopt},
  };
  for (const auto& r : reads) {
    Channels c(root());
    EXPECT_EQ(failureOf([&] { c.table.openForReading(1, r.name); }),
              r.firstLine ? std::nullopt : std::optional(FailureKind::fileNotFound))
        << r.name;
    if (r.firstLine) {
      EXPECT_EQ(c.table.readLine(1), *r.firstLine) << r.name;
    }
  }

  Channels c(root());
  std::string all;
  for (int code = 1; code < 256; ++code)
    if (code != 10 && code != 13 && code != 26) all += static_cast<char>(code);
  c.table.openForWriting(2, "sub\\memos.txt");  // the existing lower-case file
  c.table.openForWriting(3, "new.tx ");
  c.table.openForWriting(4, "bare.");
  for (int i = 0; i < 1000; ++i) c.table.writeLine(2, all);
  c.table.writeLine(3, "x");
  c.table.closeAll();
  EXPECT_EQ(get(root() / "sub" / "memos.txt")->size(), 1000 * (all.size() + 2));
  EXPECT_EQ(get(root() / "NEW.TX"), "x\r\n");
  EXPECT_EQ(get(root() / "BARE"), "");
  EXPECT_FALSE(fs::exists(root() / "sub" / "MEMOS.TXT"));

  c.table.openForReading(1, "SUB\\MEMOS.TXT");
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(c.table.readLine(1), all);
  EXPECT_TRUE(c.table.atEnd(1));
}

TEST_F(HostChannels, NothingOutsideTheStartDirectoryIsReached) {
  put(outside() / "SECRET.TXT", "secret\r\n");
  fs::create_symlink(outside() / "SECRET.TXT", root() / "LINK.TXT");
  fs::create_directory_symlink(outside(), root() / "LINKDIR");
  fs::create_directory(root() / "SUB");
  put(root() / "LONGNAME.TEXT", "long\r\n");
  put(root() / ".HIDDEN", "hidden\r\n");
  put(root() / "FILE.TXT", "file\r\n");
  const struct {
    std::string name;
    bool forWriting;
    FailureKind failure;
  } cases[] = {
      {"LINK.TXT", false, FailureKind::pathFileAccessError},
      {"LINK.TXT", true, FailureKind::pathFileAccessError},
      {"LINKDIR\\SECRET.TXT", false, FailureKind::pathFileAccessError},
      {"LINKDIR\\NEW.TXT", true, FailureKind::pathFileAccessError},
      {"LONGNAME.TEX", false, FailureKind::fileNotFound},  // not an 8.3 name: not seen
      {"SUB", false, FailureKind::pathFileAccessError},
      {"SUB", true, FailureKind::pathFileAccessError},
      {"NODIR\\X.TXT", true, FailureKind::pathNotFound},
      {"FILE.TXT\\X.TXT", false, FailureKind::pathNotFound},  // a file used as a directory
      {"D:\\X.TXT", false, FailureKind::pathNotFound},
      {"D:X.TXT", false, FailureKind::deviceUnavailable},
  };
  for (const auto& k : cases) {
    Channels c(root());
    const auto open = [&] { k.forWriting ? c.table.openForWriting(1, k.name) : c.table.openForReading(1, k.name); };
    EXPECT_EQ(failureOf(open), k.failure) << k.name;
  }
  EXPECT_EQ(get(outside() / "SECRET.TXT"), "secret\r\n");
  EXPECT_FALSE(fs::exists(outside() / "NEW.TXT"));
}

TEST_F(HostChannels, OnlyRegularFilesAreFiles) {
  ASSERT_EQ(::mkfifo((root() / "FIFO.TXT").c_str(), 0666), 0);
  const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Bound through a descriptor of the directory: a socket's path may not pass
  // 107 bytes, which one under a long TMPDIR does.
  const int directoryFd = ::open(root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directoryFd, 0);
  const std::string socketPath = "/proc/self/fd/" + std::to_string(directoryFd) + "/SOCKET.TXT";
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(directoryFd);
  const bool isRoot = ::geteuid() == 0;
  if (isRoot) {
    ASSERT_EQ(::mknod((root() / "ZERO.TXT").c_str(), S_IFCHR | 0666, ::makedev(1, 5)), 0);
  } else {
    std::cout << "not root: no character device made in the start directory, only those of /dev are tried\n";
  }
  const struct {
    fs::path startDirectory;
    std::string name;
    bool needsRoot;
  } cases[] = {
      {root(), "FIFO.TXT", false}, {root(), "SOCKET.TXT", false}, {root(), "ZERO.TXT", true},
      {"/dev", "ZERO.", false},  // the system's own devices, with the start directory there
      {"/dev", "NULL.", false},
  };
  for (const auto& k : cases) {
    if (k.needsRoot && !isRoot) continue;
    for (const bool forWriting : {false, true}) {
      Channels c(k.startDirectory);
      const auto open = [&] { forWriting ? c.table.openForWriting(1, k.name) : c.table.openForReading(1, k.name); };
      EXPECT_EQ(failureOf(open), FailureKind::pathFileAccessError) << k.name << " " << forWriting;
    }
  }
  ::close(socketFd);
  // Nothing was created beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(root()), fs::directory_iterator()), isRoot ? 3 : 2);
}

TEST_F(HostChannels, AnOutputThatIsTheInputUnderAnotherNameIsRefusedAtTheOpen) {
  put(root() / "A.TXT", "the input\r\n");
  fs::create_directory(root() / "SUB");
  fs::create_hard_link(root() / "A.TXT", root() / "A.ZEC");
  fs::create_hard_link(root() / "A.TXT", root() / "SUB" / "B.ZDC");
  for (const char* output : {"A.ZEC", "SUB\\B.ZDC", "a.txt"}) {
    Channels c(root());
    c.table.openForReading(1, "A.TXT");
    EXPECT_EQ(failureOf([&] { c.table.openForWriting(2, output); }), FailureKind::fileAlreadyOpen) << output;
    EXPECT_EQ(c.table.readLine(1), "the input") << output;  // nothing read or written before the refusal
    c.table.closeAll();
    EXPECT_EQ(get(root() / "A.TXT"), "the input\r\n") << output;
    EXPECT_EQ(hiddenEntries(), 0) << output;
    EXPECT_TRUE(unnamedFiles().empty()) << output;
  }
}

TEST_F(HostChannels, ReadOnlyFileAndDirectoryRefuseWriting) {
  put(root() / "RO.TXT", "keep\r\n");
  fs::permissions(root() / "RO.TXT", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::create_directory(root() / "RODIR");
  fs::permissions(root() / "RODIR",
                  fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
  const int result = inChild([&] {
    Channels c(".");
    if (failureOf([&] { c.table.openForWriting(1, "RO.TXT"); }) != FailureKind::pathFileAccessError) return 1;
    if (failureOf([&] { c.table.openForWriting(1, "RODIR\\NEW.TXT"); }) != FailureKind::pathFileAccessError) return 2;
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(get(root() / "RO.TXT"), "keep\r\n");
}

TEST_F(HostChannels, FileSizeLimitIsAFullDiskMetAtTheBlockThatDoesNotFit) {
  const std::string line(78, 'x');
  const struct {
    rlim_t limitBytes;
    int lines;        // 80 bytes each
    int failingLine;  // the line whose write sends the block that does not fit; 0: the close sends it
  } cases[] = {
      {100'000, 2000, 1255},  // block 196 goes out with byte 100,353
      {4'096, 60, 58},        // a limit at a block's end: block 9 is refused whole
      {1'000, 20, 13},        // block 2 goes out with byte 1,025
      {1'100, 14, 0},         // 1,120 bytes: the last block goes out only at the close
  };
  for (const auto& k : cases) {
    // The run without an earlier file creates it, as the ordinary user the earlier run is made by.
    fs::remove(root() / "OUT.TXT");
    for (const bool earlierFile : {false, true}) {
      if (earlierFile) put(root() / "OUT.TXT", "earlier\r\n");
      const int result = inChild([&] {
        const rlimit limit{k.limitBytes, k.limitBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        machine::host::ignoreFileSizeSignal();  // as the program does at its start
        Channels c(".");
        c.table.openForWriting(2, "OUT.TXT");
        int lineNumber = 0;
        const auto kind = failureOf([&] {
          while (lineNumber < k.lines) {
            ++lineNumber;
            c.table.writeLine(2, line);
          }
          lineNumber = 0;
          c.table.closeAll();
        });
        if (kind != FailureKind::diskFull) return 1;
        return lineNumber == k.failingLine ? 0 : 2;
      });
      EXPECT_EQ(result, 0) << k.limitBytes;
      std::string expected;
      while (expected.size() < k.limitBytes) expected += line + "\r\n";
      // A file that stood under the name is kept; otherwise the name holds every byte that fit.
      EXPECT_EQ(get(root() / "OUT.TXT"), earlierFile ? "earlier\r\n" : expected.substr(0, k.limitBytes))
          << k.limitBytes;
      EXPECT_EQ(hiddenEntries(), 0) << k.limitBytes;
    }
  }
}

// The sizes of the files under root() that this process holds open for
// writing, the pending file of a replacement included, whatever its name;
// `earlier`, the file it is to replace, is left out.
std::vector<std::uintmax_t> writtenFileSizesUnder(const fs::path& root, const std::optional<fs::path>& earlier) {
  struct stat earlierStatus {};
  if (earlier) ::stat(earlier->c_str(), &earlierStatus);
  std::vector<std::uintmax_t> sizes;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (error || !target.string().starts_with(root.string() + "/")) continue;
    const int flags = ::fcntl(std::stoi(entry.path().filename().string()), F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) continue;
    struct stat status {};
    if (::stat(entry.path().c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        !(earlier && status.st_ino == earlierStatus.st_ino))
      sizes.push_back(static_cast<std::uintmax_t>(status.st_size));
  }
  return sizes;
}

TEST_F(HostChannels, ARunningOutputIsOnDiskBlockByBlock) {
  const std::string line(78, 'z');
  for (const bool earlierFile : {false, true}) {
    if (earlierFile) put(root() / "OUT.TXT", "earlier\r\n");
    Channels c(root());
    c.table.openForWriting(2, "OUT.TXT");
    for (std::uintmax_t written = 80; written <= 80 * 40; written += 80) {
      c.table.writeLine(2, line);
      // A block goes out when it is full and another byte comes.
      const std::uintmax_t onDisk = (written - 1) / 512 * 512;
      EXPECT_EQ(writtenFileSizesUnder(root(), earlierFile ? std::optional(root() / "OUT.TXT") : std::nullopt),
                std::vector<std::uintmax_t>{onDisk})
          << written << " " << earlierFile;
    }
    c.table.closeAll();
    EXPECT_EQ(fs::file_size(root() / "OUT.TXT"), 80u * 40) << earlierFile;
  }
}

TEST_F(HostChannels, OutputReplacesAnEarlierFileOnlyOnANormalClose) {
  constexpr fs::perms earlierPerms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  put(root() / "OUT.TXT", "earlier\r\n");
  fs::permissions(root() / "OUT.TXT", earlierPerms);
  const std::string line(78, 'y');
  for (const bool normalClose : {false, true}) {
    fs::remove(root() / "NEW.TXT");
    Channels c(root());
    c.table.openForWriting(2, "out.txt");
    c.table.openForWriting(3, "new.txt");
    for (int i = 0; i < 2000; ++i) c.table.writeLine(2, line);
    c.table.writeLine(3, line);
    // Only OUT.TXT has a pending file, unnamed, which no one may read who could not read OUT.TXT.
    EXPECT_EQ(hiddenEntries(), 0);
    const std::vector<fs::path> pending = unnamedFiles();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(fs::status(pending[0]).permissions(), earlierPerms);
    c.table.openForReading(1, "OUT.TXT");  // the pending file is out of reach of DOS names
    EXPECT_EQ(c.table.readLine(1), "earlier");
    normalClose ? c.table.closeAll() : c.table.abandonAll();
    EXPECT_EQ(get(root() / "OUT.TXT")->size(), normalClose ? 2000 * 80u : 9u);
    EXPECT_EQ(get(root() / "NEW.TXT"), line + "\r\n");
    EXPECT_EQ(hiddenEntries(), 0);
  }
  EXPECT_EQ(fs::status(root() / "OUT.TXT").permissions(), earlierPerms);
}

}  // namespace
}  // namespace textfile

namespace machine::host {
namespace {

// Batch workers each make their file services at once: reading the
// file-creation mask must not leave it changed for the process (a new
// output would then be open to everyone).
TEST(HostFilesStart, FilesMadeOnManyThreadsAtOnceLeaveTheCreationMaskAlone) {
  const mode_t before = ::umask(022);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::thread> threads;
    threads.reserve(16);
    for (int t = 0; t < 16; ++t) threads.emplace_back([] { HostFiles files("/", PathNames::host); });
    for (std::thread& thread : threads) thread.join();
    const mode_t now = ::umask(022);
    ASSERT_EQ(now, 022) << "round " << round;
  }
  ::umask(before);
}

}  // namespace
}  // namespace machine::host
