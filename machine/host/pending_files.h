#pragma once
// The pending file that replaces an earlier output file, and what it takes
// over from that file. A replaced file keeps its owner, group, permission
// bits, access ACL and user.* attributes, and its links. The ACL travels as
// the system.posix_acl_access attribute, copied byte for byte, so no ACL
// library is needed. Where a new file under the earlier name could not keep
// all of that, the new text is written into the earlier file itself once the
// run is complete (in_place_commit.h).

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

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

// A new name for a named pending file for `entry`: ".ENTRY.<process>-<count>",
// the count going up through the process's life.
std::string pendingEntryName(const std::string& entry);

// Whether the unnamed file `fd` can be linked into its directory later.
bool isLinkable(int fd);
// Links the unnamed file `fd` into `directoryFd` as `name`; 0 or the errno.
int linkUnnamed(int fd, int directoryFd, const std::string& name);

// Removes the named pending files in `directoryFd` that no run holds (see
// held_files.h): only entries of that exact pattern, only regular files of
// this user, never through a link.
void removeStalePendingFiles(int directoryFd);

}  // namespace machine::host
