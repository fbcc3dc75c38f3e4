#pragma once
// The pending file that replaces an earlier output file, and what it takes
// over from that file. A replaced file keeps its owner, group, permission
// bits, access ACL and user.* attributes, and its links. The ACL travels as
// the system.posix_acl_access attribute, copied byte for byte, so no ACL
// library is needed. Where a new file under the earlier name could not keep
// all of that, the new text is written into the earlier file itself once the
// run is complete (in_place_commit.h).

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/host/life/unique_fd.h"
#include "machine/host/replacement/held_files.h"

namespace machine::host {

// The attributes a replacement carries: the access ACL and the user.* attributes, as (name, value).
using CarriedAttributes = std::vector<std::pair<std::string, std::string>>;

// The carried attributes of `fd`; false, with errno set, when they cannot be read.
bool readCarriedAttributes(int fd, CarriedAttributes& attributes);

// Gives the new, still empty file `fd` the owner, group, carried attributes
// and permission bits of `earlier`, its set-id bits aside (a write would
// drop them); false when the host refuses any of it. The file is never more
// open than `earlier` on the way.
bool takeOver(int fd, const struct stat& earlier, const CarriedAttributes& attributes);

// Whether this process may put another file under the name of `earlier` in
// `directoryFd`: not over a mount point, not in an append-only directory,
// not in a sticky directory unless it owns the file or the directory or may
// act for any owner.
bool mayReplaceEntry(int directoryFd, const struct stat& earlier);

// Whether `fd` (a file or a directory) is append-only or immutable (chattr +a, +i).
bool refusesChange(int fd);

// The name of a file of the program's own beside `entry` in `directoryFd`:
// "." ENTRY `suffix`, the entry cut short where the whole would be longer
// than the file system takes, so that it fits beside any name that does.
std::string ownEntryName(int directoryFd, const std::string& entry, std::string_view suffix);

// A new name for a named pending file for `entry`: ".ENTRY.<process>-<count>",
// the count going up through the process's life (cut to fit, as above).
std::string pendingEntryName(int directoryFd, const std::string& entry);

// A new file of the program's own beside `entry` in `directoryFd`, for
// reading and writing, readable by this user alone, its lock held where
// the file system has locks: unnamed where the file system has unnamed
// files that can be linked in later (`name` empty), else a named pending
// file. A few names are tried, and what an attempt made and did not keep
// is removed; 0 or the errno.
struct KeptFile {
  UniqueFd fd;
  std::string name;
  Lock lock = Lock::unavailable;
};
int makeKeptFile(int directoryFd, const std::string& entry, KeptFile& file);

// Whether the unnamed file `fd` can be linked into its directory later.
bool isLinkable(int fd);
// Links the unnamed file `fd` into `directoryFd` as `name`; 0 or the errno.
int linkUnnamed(int fd, int directoryFd, const std::string& name);
// Links the unnamed file `fd` into `directoryFd` under a new pending name
// for `entry`, set in `name`; a few names are tried. 0 or the errno.
int linkUnderPendingName(int fd, int directoryFd, const std::string& entry, std::string& name);

// Removes the named pending files in `directoryFd` that no run holds (see
// held_files.h): only entries of that exact pattern, for an entry of any
// name, only regular files of this user, never through a link. `stopAsked`
// is asked between entries; the names left because the file system has no
// locks go into `leftUnlocked`.
void removeStalePendingFiles(int directoryFd, const std::function<bool()>& stopAsked,
                             std::vector<std::string>& leftUnlocked);

}  // namespace machine::host
