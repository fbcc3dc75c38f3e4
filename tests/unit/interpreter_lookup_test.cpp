#include "machine/host/processes/interpreter_lookup.h"
#include "tests/unit/scratch_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace machine::host {
namespace {

namespace fs = std::filesystem;

// Directories beside, prefix, path1 and path2 under a scratch directory; in
// each, the interpreter's name is an executable, a file without the execute
// bit, a directory, or nothing.
class InterpreterLookupTest : public ::testing::Test {
 protected:
  enum class Entry { none, executable, notExecutable, directory };

  InterpreterLookupTest() {
    for (const char* name : {"beside", "prefix", "path1", "path2"}) fs::create_directory(root / name);
  }

  void put(const char* directory, Entry entry) {
    const fs::path path = root / directory / bundledInterpreterName;
    if (entry == Entry::directory) fs::create_directory(path);
    if (entry != Entry::executable && entry != Entry::notExecutable) return;
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, entry == Entry::executable ? fs::perms::owner_all : fs::perms::owner_read);
  }
  std::string in(const char* directory) const { return (root / directory / bundledInterpreterName).string(); }
  std::string dir(const char* directory) const { return (root / directory).string(); }

  const testing_support::ScratchDirectory scratch{"lookup"};
  const fs::path root = scratch.path();
};

TEST_F(InterpreterLookupTest, TakesTheFirstPlaceWithAnExecutableFile) {
  using E = Entry;
  struct Case {
    const char* what;
    Entry beside, prefix, path1, path2;
    const char* found;
  };
  const Case cases[] = {
      {"beside wins over all", E::executable, E::executable, E::executable, E::executable, "beside"},
      {"then the prefix", E::none, E::executable, E::executable, E::none, "prefix"},
      {"then PATH in its order", E::none, E::none, E::executable, E::executable, "path1"},
      {"a later PATH entry", E::none, E::none, E::none, E::executable, "path2"},
      {"no execute bit is passed over", E::notExecutable, E::notExecutable, E::none, E::executable, "path2"},
      {"a directory is passed over", E::directory, E::directory, E::directory, E::executable, "path2"},
      {"none found: the place beside", E::notExecutable, E::none, E::directory, E::none, "beside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"beside", "prefix", "path1", "path2"})
      fs::remove_all(root / name / bundledInterpreterName);
    put("beside", c.beside);
    put("prefix", c.prefix);
    put("path1", c.path1);
    put("path2", c.path2);
    const InterpreterPlaces places{dir("beside"), dir("prefix"), dir("path1") + ":" + dir("path2")};
    EXPECT_EQ(findBundledInterpreter(places), in(c.found));
  }
}

TEST_F(InterpreterLookupTest, RelativeAndEmptyPathEntriesAreNeverSearched) {
  // The start directory holds a file by the interpreter's name: a PATH of
  // "", "." or a relative name must not reach it.
  put("beside", Entry::none);
  put("path2", Entry::executable);
  const fs::path start = fs::current_path();
  fs::current_path(root / "path2");
  const InterpreterPlaces places{dir("beside"), dir("prefix"), std::string(":.:path2:../path2")};
  const std::string found = findBundledInterpreter(places);
  fs::current_path(start);
  EXPECT_EQ(found, in("beside"));
}

TEST_F(InterpreterLookupTest, UnsetPathAndUnknownProgramDirectory) {
  put("prefix", Entry::executable);
  EXPECT_EQ(findBundledInterpreter({"", dir("prefix"), std::nullopt}), in("prefix"));
  fs::remove(in("prefix"));
  EXPECT_EQ(findBundledInterpreter({"", dir("prefix"), std::nullopt}), in("prefix"));
}

}  // namespace
}  // namespace machine::host
