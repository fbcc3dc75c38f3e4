// The usage's last line: the command that opens a build tree's page works
// wherever the tree stands.

#include "runtime/manual_line.h"

#include <gtest/gtest.h>

namespace runtime {
namespace {

TEST(ManualLine, ABuildTreesPageIsACommandAShellReadsBackWhole) {
  const struct {
    const char* path;
    bool installed;
    const char* line;
  } cases[] = {
      {"", false, "The manual: man encrypt.\n"},
      {"/usr/share/man/man1/encrypt.1.gz", true, "The manual: man encrypt (/usr/share/man/man1/encrypt.1.gz).\n"},
      {"/src/encrypt/build/doc/encrypt.1.gz", false, "The manual: man -l /src/encrypt/build/doc/encrypt.1.gz\n"},
      {"/home/a/my projects/doc/encrypt.1.gz", false, "The manual: man -l '/home/a/my projects/doc/encrypt.1.gz'\n"},
      {"/home/a/it's $HOME/e.1.gz", false, "The manual: man -l '/home/a/it'\"'\"'s $HOME/e.1.gz'\n"},
  };
  for (const auto& k : cases) EXPECT_EQ(manualLine("encrypt", k.path, k.installed), k.line) << k.path;
}

}  // namespace
}  // namespace runtime
