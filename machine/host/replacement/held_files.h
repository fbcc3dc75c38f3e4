#pragma once
// Files a run keeps beside an output while it needs them (a pending file
// with a name, the earlier text kept during an in-place commit) are live
// while their maker holds a lock (flock) on them. The lock belongs to the
// maker's open file, so it counts whatever process-number namespace the
// maker runs in (a container sharing the directory), and it ends when the
// maker does, however it ends: a file nobody holds a lock on was left by a
// run that did not finish. On a file system that has no locks (flock
// refused, as on some network file systems) nothing tells a live file from
// a left one, so no such file is ever taken for a left one there.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/host/life/unique_fd.h"

namespace machine::host {

enum class Lock : std::uint8_t {
  held,         // this open file holds it now
  taken,        // another open file holds it
  unavailable,  // the file system has no locks
};

// Takes the lock on `fd` without waiting.
Lock takeLock(int fd);

// A new file `name` in `directoryFd`, open for reading and writing, readable
// only by this user, its lock held (`lock` says whether the file system had
// one to give); -1 with errno set. EEXIST: the name is taken, or another run
// took the new file for a left one before its lock was held, and nothing
// of it is left under the name.
int createHeld(int directoryFd, const std::string& name, Lock& lock);

// The file `name` of `directoryFd`, open for reading with its lock held,
// when it is a regular file of this user that nobody else holds a lock on
// and the name still leads to it; none otherwise (`lock` says why, where
// the file itself was reached). No link is followed and nothing but a
// regular file is opened.
UniqueFd openUnheld(int directoryFd, const std::string& name, Lock& lock);

// The names in `directoryFd` that `wanted` takes; none when it cannot be listed.
std::vector<std::string> entryNames(int directoryFd, const std::function<bool(std::string_view)>& wanted);

}  // namespace machine::host
