// Commits gathered over many files: each replacement waits, the earlier
// file standing, until one flush makes them all; a new file is named at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/host/files/host_files.h"
#include "tests/unit/scratch_directory.h"

namespace machine::host {
namespace {

namespace fs = std::filesystem;

std::string text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(GatheredCommits, ReplacementsWaitForOneFlushAndEachFailsAlone) {
  const testing_support::ScratchDirectory scratch("gathered");
  const fs::path& directory = scratch.path();
  const struct {
    std::string name;
    bool earlier;        // a file of that name is there to be replaced
    bool madeDirectory;  // ...and becomes a directory while its commit waits
    bool waits;
    FileError flushed;
  } cases[] = {
      {"A.ZDC", true, false, true, FileError::none},
      {"NEW.ZDC", false, false, false, FileError::none},
      {"B.ZDC", true, true, true, FileError::accessDenied},
      {"C.ZDC", true, false, true, FileError::none},
  };
  HostFiles files(directory.c_str(), PathNames::host);
  files.gatherCommits();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.earlier) std::ofstream(directory / c.name) << "earlier";
    const OpenResult pending = files.createPending(c.name);
    ASSERT_EQ(pending.error, FileError::none);
    ASSERT_EQ(files.write(pending.handle, std::span<const char>("new", 3)).bytes, 3u);
    EXPECT_EQ(files.commitPending(pending.handle), FileError::none);
    EXPECT_EQ(files.commitWaits(), c.waits);
    EXPECT_EQ(text(directory / c.name), c.earlier ? "earlier" : "new");
    if (c.madeDirectory) {
      fs::remove(directory / c.name);
      fs::create_directory(directory / c.name);
    }
  }
  std::vector<FileError> expected;
  for (const auto& c : cases)
    if (c.waits) expected.push_back(c.flushed);
  EXPECT_EQ(files.flushCommits(), expected);
  for (const auto& c : cases) {
    if (!c.madeDirectory) {
      EXPECT_EQ(text(directory / c.name), "new") << c.name;
    }
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(directory)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"A.ZDC", "B.ZDC", "C.ZDC", "NEW.ZDC"}));  // no pending file stays
  EXPECT_TRUE(files.flushCommits().empty());
}

}  // namespace
}  // namespace machine::host
