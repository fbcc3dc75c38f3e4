#pragma once
// The file services on Linux. Drive C: is the directory the program was
// started in; nothing above it can be reached, and no other drive exists.
// Each component of a DOS path is matched against the host entries whose
// upper-cased names are 8.3 names, the exact name first; symbolic links are
// never followed, so no path leads out of the start directory.
//
// Only regular files are opened: a device, a FIFO or a socket under a DOS
// name is refused as an entry that may not be used, before it is opened.
//
// The channel layer calls in 512-byte blocks, as DOS was called. Each write
// goes to the file at once, so a running output is on disk block by block
// and a full disk is met at the block that does not fit; reading is done
// ahead in larger host blocks, with far fewer system calls.
//
// Opening (a pending file too), reading, writing, cutting, closing, the
// writeback a gathered commit starts and the flush of gathered commits are
// watched calls (stuck_call_watch.h): a stop request ends the program
// inside one that does not return. The pending file's own commit is not: a
// stop is answered there by the commit itself.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "machine/files.h"
#include "machine/host/files/file_errors.h"
#include "machine/host/files/path_lookup.h"

namespace machine::host {

// How the paths given to the services read: DOS paths on drive C:, or host
// paths as a user types them (relative to the start directory or absolute,
// any length, the directories on the way followed as the user's own path;
// the last component is never followed and must be a regular file).
enum class PathNames : std::uint8_t { dos, host };

class HostFiles final : public Files {
 public:
  // C:\ is `startDirectory`, opened now: later changes of the process's
  // working directory do not move it. A file-size limit is a full disk
  // where the process ignores SIGXFSZ (ignoreFileSizeSignal). `stopAsked`
  // says whether a stop request has come; a commit into the earlier file
  // itself asks it as it goes (in_place_commit.h). An earlier text that a
  // commit which did not finish left in a backup is put back now in the
  // start directory, and in every other directory before a file is opened
  // there.
  explicit HostFiles(const char* startDirectory = ".", PathNames names = PathNames::dos,
                     std::function<bool()> stopAsked = {});
  ~HostFiles() override;
  HostFiles(const HostFiles&) = delete;
  HostFiles& operator=(const HostFiles&) = delete;

  char currentDrive() override { return 'C'; }
  std::optional<std::string> currentDirectory(char drive) override;
  OpenResult openForRead(std::string_view dosPath) override;
  OpenResult openForWrite(std::string_view dosPath) override;
  OpenResult create(std::string_view dosPath) override;
  TransferResult read(FileHandle handle, std::span<char> buffer) override;
  TransferResult write(FileHandle handle, std::span<const char> bytes) override;
  FileError truncate(FileHandle handle) override;
  FileError close(FileHandle handle) override;
  std::string errorText(FileError error) override { return errorTextFor(error); }
  bool isCharacterDevice(FileHandle) override { return false; }
  bool sameFile(FileHandle first, FileHandle second) override;
  bool sameAsStandardOutput(FileHandle handle) override;
  // The pending file is an unnamed file in the directory of the file it is
  // to replace, so nothing is left of it when the process is killed; it is
  // linked in only at the commit. Where the file system has no unnamed
  // files it is ".NAME.EXT.<process>-<count>" (a name with a leading dot is
  // never a DOS name), live while this process holds its lock; such files
  // nobody holds are removed by the next output opened in that directory. It takes the owner,
  // group, mode, ACL and user.* attributes of the earlier file before the
  // first byte is written; where it cannot, or where the earlier file has
  // further links or may not be replaced by name (a sticky directory), the
  // commit writes the text into the earlier file itself, which must then
  // be readable too, for its backup. With host paths,
  // a pending file may also stand for a file that does not exist yet: the
  // commit then gives it the name (mode 0666 less the umask), and fails
  // where an entry of that name has appeared meanwhile.
  OpenResult createPending(std::string_view dosPath) override;
  FileError commitPending(FileHandle handle) override;
  void discardPending(FileHandle handle) override;
  // Gathered, a commit by name waits, its handle kept; the flush syncs each
  // file system once for all of them (one sync at a time in the process,
  // shared by the workers flushing together), then renames, then syncs
  // each directory once.
  void gatherCommits() override { gathering_ = true; }
  bool commitWaits() override { return lastCommitWaits_; }
  std::vector<FileError> flushCommits() override;
  void dropCommits() override;
  std::vector<std::string> takeNotes() override;

 private:
  struct OpenFile {
    int fd = -1;
    std::vector<char> ahead;  // read ahead: bytes [aheadIndex, aheadCount) not yet delivered
    std::size_t aheadIndex = 0;
    std::size_t aheadCount = 0;
    // A pending file: its directory, its own name (none while unnamed) and
    // the name it is to take; the earlier file, open for writing, and its
    // mode; whether the text goes into the earlier file in place.
    int directoryFd = -1;
    std::string pendingName;
    std::string targetName;
    int earlierFd = -1;
    unsigned earlierMode = 0;
    bool inPlace = false;
    bool isNew = false;  // no earlier file: the commit only names it
  };
  // Where `path` leads; an unfinished commit in that directory is put back
  // first, and a put-back that cannot finish fails it with its cause.
  // Without the start directory, every path fails for its reason.
  Location where(std::string_view path);
  OpenResult openExisting(std::string_view dosPath, int accessFlags);
  OpenResult adopt(int fd);
  OpenFile* find(FileHandle handle);
  // Removes the pending files that killed runs left in the location's
  // directory, at the first visit of this instance.
  void removeStaleOnce(const Location& location);
  // Puts back what unfinished commits left in `directoryFd`, at the first
  // visit of this instance that does not fail; 0 or the errno that kept it
  // from that. The backups left alone are noted.
  int restoreOnce(int directoryFd, const std::string& shownDirectory);
  // A pending file in the location's directory, to take the name `target`.
  OpenResult openPendingFile(Location& location, std::string target);
  // The pending file of a file not there yet, to be named `location.newName`.
  OpenResult createPendingNew(Location& location);
  // Gives the pending file the earlier file's name, its data synced first
  // and its directory after; 0 or the errno.
  int replaceByName(OpenFile& file);
  // The same without the syncs, which the caller makes.
  int takeEarlierName(OpenFile& file);
  // Gives the pending file of a new file its name, replacing nothing; 0 or the errno.
  int nameNewFile(OpenFile& file);
  // Closes the handle; a pending file is removed.
  FileError release(FileHandle handle);

  int rootFd_ = -1;
  int rootError_;  // why the start directory could not be opened (a shortage of descriptors, say)
  PathNames names_;
  std::function<bool()> stopAsked_;
  unsigned newFileMode_;  // 0666 less the umask at start
  std::map<FileHandle, OpenFile> open_;
  // Directories as (device, inode). A directory's unfinished commits are
  // restored, and its stale pending files removed, at the first visit of
  // this instance: a batch of many files in one directory lists it once,
  // not once a file.
  using DirectorySet = std::set<std::pair<std::uint64_t, std::uint64_t>>;
  static bool firstVisit(DirectorySet& visited, int directoryFd);
  DirectorySet restoredDirectories_;
  DirectorySet cleanedDirectories_;
  std::vector<std::string> notes_;
  bool gathering_ = false;
  bool lastCommitWaits_ = false;
  std::vector<FileHandle> waiting_;  // commits by name waiting for flushCommits, in order
};

}  // namespace machine::host
