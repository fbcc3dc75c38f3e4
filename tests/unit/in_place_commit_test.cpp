// A new text written into the earlier file itself, on the real file system:
// the file holds the earlier text or the new one, whole, whatever stops the
// commit, and a commit whose run was killed is put back by the next run.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "machine/host/files/host_files.h"
#include "machine/host/life/unique_fd.h"
#include "machine/host/replacement/in_place_commit.h"
#include "tests/unit/lock_holder.h"
#include "tests/unit/scratch_directory.h"

namespace machine::host {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t megabyte = 1 << 20;

// A text of `sizeBytes` that differs from any other of another `seed` at every 4 KiB.
std::string text(std::size_t sizeBytes, char seed) {
  std::string bytes(sizeBytes, seed);
  for (std::size_t i = 0; i < sizeBytes; i += 4096) bytes[i] = static_cast<char>(seed + i / 4096 % 7);
  return bytes;
}

class InPlace : public testing::Test {
 public:
  InPlace() : directoryFd_(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY)) {}

  const fs::path& directory() const { return directory_; }
  fs::path at(const std::string& name) const { return directory_ / name; }
  static void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  static std::string get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> hiddenEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_))
      if (entry.path().filename().string()[0] == '.') names.push_back(entry.path().filename().string());
    return names;
  }
  // The earlier file A.ZEC with a second name, and its modification time set back a day.
  struct stat earlierFile(const std::string& bytes) {
    put(at("A.ZEC"), bytes);
    fs::create_hard_link(at("A.ZEC"), at("LINK.ZEC"));
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 86400, 0}};
    ::utimensat(AT_FDCWD, at("A.ZEC").c_str(), times, 0);
    struct stat status {};
    ::stat(at("A.ZEC").c_str(), &status);
    return status;
  }
  // Commits `newText` into A.ZEC; `stopAsked` as the program would pass it.
  int commit(const std::string& newText, const std::function<bool()>& stopAsked) {
    put(at("NEW"), newText);
    const UniqueFd pending(::open(at("NEW").c_str(), O_RDONLY));
    fs::remove(at("NEW"));
    const UniqueFd earlier(::open(at("A.ZEC").c_str(), O_RDWR));
    const std::string entry = "A.ZEC";
    return commitInPlace({directoryFd_.get(), entry, earlier.get(), 0644}, pending.get(), stopAsked);
  }
  int directoryFd() const { return directoryFd_.get(); }

 private:
  const testing_support::ScratchDirectory scratch_{"in-place"};
  const fs::path directory_ = scratch_.path();
  UniqueFd directoryFd_;
};

TEST_F(InPlace, AStopRequestPutsTheEarlierTextBackOrFinishesWhicheverIsShorter) {
  // The commit asks once before each megabyte it copies: first for the
  // backup of the earlier text, then for the overwrite.
  const struct {
    const char* what;
    std::size_t earlierBytes;
    std::size_t newBytes;
    int stopFromAsk;  // the first ask answered yes; 0: none
    bool endsNew;
  } cases[] = {
      {"no stop", 3 * megabyte, 4 * megabyte + 5, 0, true},
      {"while the backup is made", 3 * megabyte, 4 * megabyte + 5, 2, false},
      {"before the first byte is overwritten", 3 * megabyte, 4 * megabyte + 5, 4, false},
      {"a quarter in", 3 * megabyte, 4 * megabyte + 5, 5, false},
      {"half way", 3 * megabyte, 4 * megabyte, 6, true},
      {"at the last megabyte", 3 * megabyte, 4 * megabyte + 5, 8, true},
      // Shorter: the cut-off end would have to be written back too.
      {"a shorter text, at once", 4 * megabyte, megabyte + megabyte / 2, 5, true},
      {"an empty text", 2 * megabyte, 0, 3, true},
  };
  for (const auto& k : cases) {
    const std::string earlier = text(k.earlierBytes, 'a');
    const std::string replacement = text(k.newBytes, 'n');
    const struct stat before = earlierFile(earlier);
    int asks = 0;
    const int result = commit(replacement, [&] { return k.stopFromAsk != 0 && ++asks >= k.stopFromAsk; });
    EXPECT_EQ(result, k.endsNew ? 0 : EINTR) << k.what;
    EXPECT_TRUE(get(at("A.ZEC")) == (k.endsNew ? replacement : earlier)) << k.what;
    struct stat after {};
    ::stat(at("A.ZEC").c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << k.what;
    EXPECT_EQ(after.st_nlink, 2u) << k.what;
    if (!k.endsNew) {
      EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << k.what;
    }
    EXPECT_TRUE(hiddenEntries().empty()) << k.what;
    fs::remove(at("A.ZEC"));
    fs::remove(at("LINK.ZEC"));
  }
}

// What a commit killed half way leaves: a child process commits `replacement`
// into A.ZEC and dies at the `killAtAsk`th time it asks for a stop, with the
// backup whole and part of the new text over the earlier one.
std::string leaveKilledCommit(InPlace& test, const std::string& replacement, int killAtAsk) {
  const pid_t child = ::fork();
  if (child == 0) {
    int asks = 0;
    test.commit(replacement, [&] {
      if (++asks == killAtAsk) ::_exit(9);
      return false;
    });
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the commit was not killed";
  const std::vector<std::string> backups = test.hiddenEntries();
  return backups.size() == 1 ? backups[0] : std::string();
}

TEST_F(InPlace, TheNextRunPutsBackOnlyABackupThatARunOfThisUserMadeOfThatFile) {
  const std::string earlier = text(3 * megabyte, 'a');
  const std::string replacement = text(4 * megabyte, 'n');
  // What is done to what the killed commit left, before the next run.
  const struct {
    const char* what;
    std::function<void(InPlace&, const fs::path& backup)> tamper;
    bool restored;
    bool told;  // said as a backup left alone
  } cases[] = {
      {"left as it was", [](InPlace&, const fs::path&) {}, true, false},
      {"a second link to the backup",
       [](InPlace& test, const fs::path& backup) { fs::create_hard_link(backup, test.at("OTHER.ZEC")); }, false, true},
      {"the backup readable by others", [](InPlace&, const fs::path& backup) { ::chmod(backup.c_str(), 0644); }, false,
       true},
      {"the backup without its record",
       [](InPlace&, const fs::path& backup) { ::removexattr(backup.c_str(), "user.encrypt.backup-of"); }, false, true},
      {"a copy of the backup, its record too",
       [](InPlace& test, const fs::path& backup) {
         char record[4096];
         const ssize_t size = ::getxattr(backup.c_str(), "user.encrypt.backup-of", record, sizeof record);
         const std::string bytes = InPlace::get(backup);
         fs::remove(backup);
         InPlace::put(backup, bytes);
         ::chmod(backup.c_str(), 0600);
         ::setxattr(backup.c_str(), "user.encrypt.backup-of", record, static_cast<std::size_t>(size), 0);
         (void)test;
       },
       false, true},
      {"the file's name given to a new file",
       [](InPlace& test, const fs::path&) {
         InPlace::put(test.at("NEW.ZEC"), "a new text\r\n");
         fs::rename(test.at("NEW.ZEC"), test.at("A.ZEC"));
         fs::remove(test.at("LINK.ZEC"));
       },
       false, true},
      // As a new file with the recycled inode number is: another birth, another generation.
      {"the record of another file of the same inode number",
       [](InPlace&, const fs::path& backup) {
         char record[4096];
         const ssize_t size = ::getxattr(backup.c_str(), "user.encrypt.backup-of", record, sizeof record);
         std::string text(record, static_cast<std::size_t>(size));
         const std::size_t line = text.find('\n') + 1;
         const std::size_t end = text.find('\n', line);
         const std::size_t inodeEnd = text.find(' ', line);
         text.replace(inodeEnd, end - inodeEnd, " 7 1");
         ::setxattr(backup.c_str(), "user.encrypt.backup-of", text.data(), text.size(), 0);
       },
       false, true},
      {"the backup held by a run that still commits", nullptr, false, false},
  };
  for (const auto& k : cases) {
    earlierFile(earlier);
    const std::string backupName = leaveKilledCommit(*this, replacement, 5);
    ASSERT_FALSE(backupName.empty()) << k.what;
    const fs::path backup = at(backupName);
    const std::string backupBytes = get(backup);
    ASSERT_TRUE(backupBytes == earlier) << k.what;
    if (k.tamper) k.tamper(*this, backup);
    const std::string before = get(at("A.ZEC"));
    const testing_support::LockHolder holder(k.tamper ? std::vector<fs::path>{} : std::vector{backup});
    ASSERT_TRUE(holder.valid());
    HostFiles files(directory().c_str());
    const std::vector<std::string> notes = files.takeNotes();
    EXPECT_EQ(get(at("A.ZEC")) == earlier, k.restored) << k.what;
    if (!k.restored) {
      EXPECT_TRUE(get(at("A.ZEC")) == before) << k.what;
      EXPECT_TRUE(fs::exists(backup) && get(backup) == backupBytes) << k.what;
    } else {
      EXPECT_FALSE(fs::exists(backup)) << k.what;
      EXPECT_EQ(get(at("LINK.ZEC")), earlier) << k.what;
    }
    EXPECT_EQ(notes.size(), k.told ? 1u : 0u) << k.what;
    if (!notes.empty()) {
      EXPECT_EQ(notes[0].rfind(backupName + ": a backup left alone", 0), 0u) << notes[0];
    }
    for (const auto& entry : fs::directory_iterator(directory())) fs::remove(entry.path());
  }
}

// A put-back that cannot finish, or that a stop request ends, leaves the
// backup whole, and every open in its directory fails with that cause.
TEST_F(InPlace, APutBackThatCannotFinishStopsEveryOpenThere) {
  const std::string earlier = text(3 * megabyte, 'a');
  const std::string replacement = text(4 * megabyte, 'n');
  for (const bool stop : {true, false}) {
    earlierFile(earlier);
    const std::string backupName = leaveKilledCommit(*this, replacement, 5);
    ASSERT_FALSE(backupName.empty());
    const std::string left = get(at("A.ZEC"));
    put(at("B.TXT"), "another file\r\n");
    int flags = 0;
    const UniqueFd file(::open(at("A.ZEC").c_str(), O_RDONLY));
    if (!stop && (::ioctl(file.get(), FS_IOC_GETFLAGS, &flags) != 0 ||
                  (flags |= FS_IMMUTABLE_FL, ::ioctl(file.get(), FS_IOC_SETFLAGS, &flags)) != 0)) {
      GTEST_SKIP() << "the file system or the user cannot make a file immutable: " << std::strerror(errno);
    }
    HostFiles files(directory().c_str(), PathNames::dos, [&] { return stop; });
    const OpenResult opened = files.openForRead("C:\\B.TXT");
    EXPECT_EQ(opened.error, stop ? FileError::ioError : FileError::accessDenied) << stop;
    EXPECT_NE(files.errorText(opened.error).find("could not be put back: "), std::string::npos)
        << files.errorText(opened.error);
    if (!stop) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(file.get(), FS_IOC_SETFLAGS, &flags);
    }
    EXPECT_TRUE(get(at(backupName)) == earlier) << stop;
    EXPECT_TRUE(stop || get(at("A.ZEC")) == left);
    // Met again at the next open, and put back once nothing stands in the way.
    HostFiles later(directory().c_str());
    const OpenResult reopened = later.openForRead("C:\\B.TXT");
    EXPECT_EQ(reopened.error, FileError::none) << stop;
    if (reopened.error == FileError::none) later.close(reopened.handle);
    EXPECT_TRUE(get(at("A.ZEC")) == earlier) << stop;
    EXPECT_FALSE(fs::exists(at(backupName))) << stop;
    for (const auto& entry : fs::directory_iterator(directory())) fs::remove(entry.path());
  }
}

// Made append-only or immutable after the output was opened: nothing is
// tried, the earlier text stays. Setting those flags needs root.
TEST_F(InPlace, AFileThatNoLongerTakesChangesKeepsItsEarlierText) {
  for (const int flag : {FS_APPEND_FL, FS_IMMUTABLE_FL}) {
    const std::string earlier = text(50'000, 'a');
    earlierFile(earlier);
    put(at("NEW"), text(20'000, 'n'));
    const UniqueFd pending(::open(at("NEW").c_str(), O_RDONLY));
    const UniqueFd file(::open(at("A.ZEC").c_str(), O_RDWR));
    int flags = 0;
    if (::ioctl(file.get(), FS_IOC_GETFLAGS, &flags) != 0 ||
        (flags |= flag, ::ioctl(file.get(), FS_IOC_SETFLAGS, &flags)) != 0) {
      GTEST_SKIP() << "the file system or the user cannot set the flag: " << std::strerror(errno);
    }
    const std::string entry = "A.ZEC";
    EXPECT_EQ(commitInPlace({directoryFd(), entry, file.get(), 0644}, pending.get(), {}), EPERM) << flag;
    flags &= ~flag;
    ::ioctl(file.get(), FS_IOC_SETFLAGS, &flags);
    EXPECT_TRUE(get(at("A.ZEC")) == earlier) << flag;
    EXPECT_TRUE(hiddenEntries().empty()) << flag;
    for (const auto& entry : fs::directory_iterator(directory())) fs::remove(entry.path());
  }
}

}  // namespace
}  // namespace machine::host
