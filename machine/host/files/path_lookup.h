#pragma once
// Where a DOS path leads under the start directory. Each component is
// matched against the host entries whose upper-cased names are 8.3 names,
// the exact name first; symbolic links are never followed.

#include <fcntl.h>

#include <string>
#include <string_view>

#include "machine/files.h"
#include "machine/host/life/unique_fd.h"

namespace machine::host {

// Flags of every open of a DOS file: no link followed, no terminal taken
// over, and no wait (the entry may have been swapped for a FIFO since it
// was looked at; the open file is checked again then).
constexpr int everyOpenFlags = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

// The directory that holds a path's last component, the host entry that
// component matches (empty when none does) and the name a new entry gets.
struct Location {
  UniqueFd directory;
  std::string entry;
  std::string newName;
  FileError error = FileError::none;
  std::string shownDirectory;  // the directory as the path names it ("" or ending in a separator)
};

// `dosPath` on drive C:, which is the directory `rootFd`.
Location locate(int rootFd, std::string_view dosPath);

// A host path as a user gives it on the command line, relative to `rootFd`
// or absolute: the directories on the way are the user's own path (links
// among them followed); the last component is the entry, never followed.
Location locateHostPath(int rootFd, const std::string& hostPath);

// Only a regular file is a file here. A link, a directory, a device, a FIFO
// or a socket under a DOS name is refused before it is opened, so that no
// device is ever woken by an open and no FIFO waits for its other end.
FileError refuseIfNotRegular(int directoryFd, const std::string& name);

}  // namespace machine::host
