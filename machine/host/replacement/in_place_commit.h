#pragma once
// Writing a new text into the earlier file itself, where a new file under
// its name could not keep everything the earlier file has (further links,
// an owner the runner cannot give, a sticky directory, a refused ACL).
//
// Nothing of the earlier file is overwritten before two things hold: its
// text stands whole, synced, in a backup beside it,
// ".NAME.EXT.earlier-<inode>", which the committing run holds a lock on
// (held_files.h) and which carries its maker's record (backup_record.h);
// and the room for the new text is taken in the file, by fallocate or, on
// a file system without it, by writing (the holes filled, the new end
// written first). A commit that fails from then on, or that a stop request
// ends before half of it is done, writes the earlier text back from the
// backup; one that a stop request meets later is finished. A run killed in
// the middle leaves the backup, and the next run that looks in that
// directory puts the earlier text back before it opens anything there,
// once the backup shows it was made of that very file by a run of this
// user. Where the file system cannot carry the record, the backup stays
// unnamed: it serves a failure and a stop request, not a kill.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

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
// ended before it was done. A backup is put back only when it shows that a
// run of this user made it of that very file (backup_record.h): a regular
// file of this user with one link, readable and writable by this user
// alone, that nobody holds a lock on, with its maker's record on it, and a
// file under the recorded name that is the one it was made of. Any other
// is left alone, never used and never removed, and said in `leftAlone`
// ("NAME: why"). `stopAsked` is asked between chunks of about a megabyte.
// 0 once every trusted backup is put back; otherwise the errno that kept
// one from it (EINTR for a stop request), that backup whole for the next run.
int restoreUnfinishedCommits(int directoryFd, const std::function<bool()>& stopAsked,
                             std::vector<std::string>& leftAlone);

}  // namespace machine::host
