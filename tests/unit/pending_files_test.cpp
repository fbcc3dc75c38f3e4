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

#include "machine/host/pending_files.h"
#include "machine/host/unique_fd.h"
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
  removeStalePendingFiles(directoryFd.get());
  for (const auto& k : cases) EXPECT_EQ(!fs::exists(directory / k.name), k.removed) << k.name;
}

}  // namespace
}  // namespace machine::host
