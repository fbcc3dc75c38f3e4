// Named pending files on the real file system: which are stale.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/host/life/unique_fd.h"
#include "machine/host/replacement/pending_files.h"
#include "tests/unit/lock_holder.h"
#include "tests/unit/scratch_directory.h"

namespace machine::host {
namespace {

namespace fs = std::filesystem;

pid_t goneProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(StalePendingFiles, OnlyAFileNobodyHoldsALockOnIsRemoved) {
  const testing_support::ScratchDirectory scratch("pending");
  const fs::path& directory = scratch.path();
  const std::string gone = std::to_string(goneProcess());
  const std::string self = std::to_string(::getpid());
  const struct {
    std::string name;
    bool heldElsewhere;  // by another process, whatever its number shows
    bool heldHere;       // by this process, through a descriptor of its own
    bool removed;
  } cases[] = {
      {".A.ZEC." + gone + "-1", true, false, false},  // its maker runs in another PID namespace
      {".A.ZEC." + gone + "-2", false, false, true},
      {".A.ZEC.1-3", false, false, true},  // a number that runs again, given to another process
      {".A.ZEC." + self + "-4", false, true, false},
      {".A.ZEC." + self + "-5", false, false, true},  // left by an earlier process of this number
      // Any entry the batch program writes, not 8.3 names alone.
      {".longer_name_memo.zec." + gone + "-1", false, false, true},
      {"." + std::string(200, 'n') + ".zdc." + gone + "-2", false, false, true},
      {".longer_name_memo.zec." + gone + "-3", true, false, false},
      // Not of the pattern: a user's own hidden files.
      {".notes.txt", false, false, false},
      {".notes.txt.12-", false, false, false},
      {".notes.txt.-12", false, false, false},
      {".12-3", false, false, false},
  };
  std::vector<fs::path> elsewhere;
  std::vector<UniqueFd> here;
  for (const auto& k : cases) {
    std::ofstream(directory / k.name) << "text";
    if (k.heldElsewhere) elsewhere.push_back(directory / k.name);
    if (k.heldHere) {
      here.emplace_back(::open((directory / k.name).c_str(), O_RDONLY));
      ASSERT_EQ(::flock(here.back().get(), LOCK_EX | LOCK_NB), 0);
    }
  }
  const testing_support::LockHolder holder(elsewhere);
  ASSERT_TRUE(holder.valid());
  const UniqueFd directoryFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY));
  std::vector<std::string> leftUnlocked;
  removeStalePendingFiles(directoryFd.get(), {}, leftUnlocked);
  for (const auto& k : cases) EXPECT_EQ(!fs::exists(directory / k.name), k.removed) << k.name;
  EXPECT_TRUE(leftUnlocked.empty());
}

// The program's own names beside an output fit beside any name the file
// system takes, the longest too, and stay apart from each other.
TEST(OwnEntryNames, FitBesideTheLongestLegalName) {
  const testing_support::ScratchDirectory scratch("own-names");
  const UniqueFd directoryFd(::open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY));
  const long longest = ::fpathconf(directoryFd.get(), _PC_NAME_MAX);
  ASSERT_GT(longest, 20);
  for (const std::size_t length : {std::size_t{5}, std::size_t{250}, static_cast<std::size_t>(longest)}) {
    const std::string entry(length, 'e');
    const std::string first = pendingEntryName(directoryFd.get(), entry);
    const std::string second = pendingEntryName(directoryFd.get(), entry);
    const std::string backup = ownEntryName(directoryFd.get(), entry, ".earlier-1234567890123");
    for (const std::string& name : {first, second, backup}) {
      EXPECT_LE(name.size(), static_cast<std::size_t>(longest)) << length;
      EXPECT_TRUE(std::ofstream(scratch.path() / name).good()) << length << ": " << name;
    }
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(std::string(1, '.').append(entry, 0, 5), 0), 0u) << length;
    if (length == 5) {
      EXPECT_EQ(backup, ".eeeee.earlier-1234567890123");
    }
  }
}

}  // namespace
}  // namespace machine::host
