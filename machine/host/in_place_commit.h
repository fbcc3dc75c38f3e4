#pragma once
// Writing a new text into the earlier file itself, where a new file under
// its name could not keep everything the earlier file has (further links,
// an owner the runner cannot give, a sticky directory, a refused ACL).
//
// Nothing of the earlier file is overwritten before two things hold: its
// text stands whole, synced, in a backup beside it,
// ".NAME.EXT.earlier-<inode>", which the committing run holds a lock on
// (held_files.h); and the room for the new text is taken in the file, by
// fallocate or, on a file system without it, by writing (the holes filled,
// the new end written first). A commit that fails from then on, or that a
// stop request ends before half of it is done, writes the earlier text back
// from the backup; one that a stop request meets later is finished. A run
// killed in the middle leaves the backup, and the next run that looks in
// that directory puts the earlier text back before it opens anything there.

#include <sys/types.h>

#include <functional>
#include <string>

namespace machine::host {

// The file a commit writes into: entry `entry` of `directoryFd`, open as
// `fd` for reading and writing; `mode` is its mode when the output was
// opened, which a write may have stripped of its set-id bits.
struct EarlierFile {
  int directoryFd;
  const std::string& entry;
  int fd;
  mode_t mode;
};

// Writes the whole of `pendingFd` into the earlier file, cuts it there and
// stores it; `stopAsked` is asked between chunks of about a megabyte. 0 when
// the file holds the new text; otherwise the errno that ended the commit
// (EINTR for a stop request), the earlier text back in the file, its
// modification time too, where the file system lets it be written.
int commitInPlace(const EarlierFile& earlier, int pendingFd, const std::function<bool()>& stopAsked);

// Puts back the earlier text of every commit in `directoryFd` whose run
// ended before it was done: only backups of this user that nobody holds,
// only into the file they were made of, under the name they were made for.
void restoreUnfinishedCommits(int directoryFd);

}  // namespace machine::host
