// A new text written into the earlier file itself, on the real file system:
// the file holds the earlier text or the new one, whole, whatever stops the
// commit.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "machine/host/life/unique_fd.h"
#include "machine/host/replacement/in_place_commit.h"
#include "tests/unit/replacement/in_place_fixture.h"

namespace machine::host {
namespace {

using in_place_test::InPlace;
using in_place_test::megabyte;
using in_place_test::text;
namespace fs = std::filesystem;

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
    for (const auto& leftover : fs::directory_iterator(directory())) fs::remove(leftover.path());
  }
}

}  // namespace
}  // namespace machine::host
