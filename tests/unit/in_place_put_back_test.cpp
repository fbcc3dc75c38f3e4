// A commit whose run was killed, on the real file system: the next run puts
// the earlier text back before it opens anything in that directory, or
// leaves a backup it cannot trust alone and says so.

#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "machine/host/files/host_files.h"
#include "machine/host/life/unique_fd.h"
#include "tests/unit/lock_holder.h"
#include "tests/unit/replacement/in_place_fixture.h"

namespace machine::host {
namespace {

using in_place_test::InPlace;
using in_place_test::megabyte;
using in_place_test::text;
namespace fs = std::filesystem;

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

}  // namespace
}  // namespace machine::host
