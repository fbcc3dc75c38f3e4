#pragma once
// Where the running program's own file is, links followed: the place its
// installed companions (the bundled interpreter, the man pages) are found
// from, whatever prefix it was installed under.

#include <string>

namespace machine::host {

// The directory of the running program, ending in '/'; empty when the
// system does not tell.
std::string programDirectory();

// The existing file `relativePath` names from `directory`, as a canonical
// path ("bin/../share" made "share"); empty when there is none.
std::string existingFileFrom(const std::string& directory, const std::string& relativePath);

// A man page of the programs (`pageFile`, as "encrypt.1.gz"), found from
// the running program's file: where the install put it (`installed`, so
// that man finds it by name), else where the build tree keeps it beside the
// program; an empty path when neither holds it.
struct ManualPage {
  std::string path;
  bool installed = false;
};
ManualPage findManualPage(const std::string& pageFile);

}  // namespace machine::host
