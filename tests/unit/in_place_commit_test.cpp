// A new text written into the earlier file itself, on the real file system:
// the file holds the earlier text or the new one, whole, whatever stops the
// commit, and a commit whose run was killed is put back by the next run.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "machine/host/host_files.h"
#include "machine/host/in_place_commit.h"
#include "machine/host/unique_fd.h"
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
 protected:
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

// What a commit killed half way leaves: half the new text over the earlier
// one, and the earlier text in its backup.
void leaveKilledCommit(const fs::path& file, const fs::path& backup, const std::string& earlier,
                       const std::string& replacement) {
  std::ofstream(backup, std::ios::binary) << earlier;
  std::fstream(file, std::ios::binary | std::ios::in | std::ios::out) << replacement.substr(0, replacement.size() / 2);
}

TEST_F(InPlace, TheNextRunPutsBackWhatAKilledCommitLeft) {
  const std::string earlier = text(100'000, 'a');
  const std::string replacement = text(150'000, 'n');
  const struct {
    const char* what;
    bool heldByItsRun;  // the commit still runs
    bool otherInode;    // the name leads to another file now
    bool restored;
  } cases[] = {
      {"the run is gone", false, false, true},
      {"the run still commits", true, false, false},
      {"the name now leads to another file", false, true, false},
  };
  for (const auto& k : cases) {
    const struct stat made = earlierFile(earlier);
    const std::string backup = ".A.ZEC.earlier-" + std::to_string(made.st_ino + (k.otherInode ? 1 : 0));
    leaveKilledCommit(at("A.ZEC"), at(backup), earlier, replacement);
    const timespec times[2] = {{0, UTIME_OMIT}, made.st_mtim};
    ::utimensat(AT_FDCWD, at(backup).c_str(), times, 0);
    const std::string left = get(at("A.ZEC"));
    const testing_support::LockHolder holder(k.heldByItsRun ? std::vector{at(backup)} : std::vector<fs::path>{});
    ASSERT_TRUE(holder.valid());
    HostFiles files(directory().c_str());
    EXPECT_EQ(get(at("A.ZEC")) == earlier, k.restored) << k.what;
    EXPECT_EQ(get(at("LINK.ZEC")), get(at("A.ZEC"))) << k.what;
    EXPECT_EQ(fs::exists(at(backup)), !k.restored) << k.what;
    if (k.restored) {
      struct stat after {};
      ::stat(at("A.ZEC").c_str(), &after);
      EXPECT_EQ(after.st_mtim.tv_sec, made.st_mtim.tv_sec) << k.what;
    } else {
      EXPECT_TRUE(get(at("A.ZEC")) == left) << k.what;
    }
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
