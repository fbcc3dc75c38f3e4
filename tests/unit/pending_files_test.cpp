// Named pending files on the real file system: which are stale.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/host/pending_files.h"
#include "machine/host/unique_fd.h"

namespace machine::host {
namespace {

namespace fs = std::filesystem;

pid_t goneProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// A process that holds a lock on each of `paths` until it is killed.
pid_t holderOf(const std::vector<fs::path>& paths) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    for (const fs::path& path : paths) {
      const int fd = ::open(path.c_str(), O_RDONLY);
      if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(1);
    }
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  const bool held = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  return held ? child : -1;
}

TEST(StalePendingFiles, OnlyAFileNobodyHoldsALockOnIsRemoved) {
  std::string pattern = (fs::temp_directory_path() / "pending-XXXXXX").string();
  const fs::path directory = ::mkdtemp(pattern.data());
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
  const pid_t holder = holderOf(elsewhere);
  ASSERT_GT(holder, 0);
  const UniqueFd directoryFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY));
  removeStalePendingFiles(directoryFd.get());
  for (const auto& k : cases) EXPECT_EQ(!fs::exists(directory / k.name), k.removed) << k.name;
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  fs::remove_all(directory);
}

}  // namespace
}  // namespace machine::host
