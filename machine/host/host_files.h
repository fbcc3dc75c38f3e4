#pragma once
// The file services on Linux. Drive C: is the directory the program was
// started in; nothing above it can be reached, and no other drive exists.
// Each component of a DOS path is matched against the host entries whose
// upper-cased names are 8.3 names, the exact name first; symbolic links are
// never followed, so no path leads out of the start directory.
//
// The channel layer calls in 512-byte blocks, as DOS was called; a regular
// file is read ahead and written behind in larger host blocks, so the bytes
// on disk are the same with far fewer system calls.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "machine/files.h"

namespace machine::host {

class HostFiles final : public Files {
 public:
  // C:\ is `startDirectory`, opened now: later changes of the process's
  // working directory do not move it. Also turns a file-size limit into a
  // short write (no SIGXFSZ), which the channel layer reports as a full disk.
  explicit HostFiles(const char* startDirectory = ".");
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
  bool isCharacterDevice(FileHandle handle) override;
  // The pending file is an unnamed file in the directory of the file it is
  // to replace, so nothing is left of it when the process is killed; it is
  // linked in only at the commit. Where the file system has no unnamed
  // files it is ".NAME.EXT.<process>-<count>" (a name with a leading dot is
  // never a DOS name), and such files of processes that no longer run are
  // removed by the next output opened in that directory. It takes the owner,
  // group, mode, ACL and user.* attributes of the earlier file before the
  // first byte is written; where it cannot, or where the earlier file has
  // further links or may not be replaced by name (a sticky directory), the
  // commit writes the text into the earlier file itself.
  OpenResult createPending(std::string_view dosPath) override;
  FileError commitPending(FileHandle handle) override;
  void discardPending(FileHandle handle) override;

 private:
  struct OpenFile {
    int fd = -1;
    bool isRegular = false;
    std::vector<char> ahead;  // read ahead: bytes [aheadIndex, aheadCount) not yet delivered
    std::size_t aheadIndex = 0;
    std::size_t aheadCount = 0;
    std::vector<char> behind;  // written behind: bytes not yet sent to the host
    // A pending file: its directory, its own name (none while unnamed) and
    // the name it is to take; the earlier file, open for writing, and its
    // mode; whether the text goes into the earlier file in place.
    int directoryFd = -1;
    std::string pendingName;
    std::string targetName;
    int earlierFd = -1;
    unsigned earlierMode = 0;
    bool inPlace = false;
  };
  OpenResult openExisting(std::string_view dosPath, int accessFlags);
  OpenResult adopt(int fd);
  OpenFile* find(FileHandle handle);
  static FileError sendBehind(OpenFile& file);
  // The pending file for the earlier file `entry` of `directoryFd`: unnamed
  // where the file system allows it, else named (`name` set); -1 with errno.
  int openPending(int directoryFd, const std::string& entry, std::string& name);
  // Gives the pending file the earlier file's name; 0 or the errno.
  int replaceByName(OpenFile& file);
  // Closes the handle; a pending file is removed.
  FileError release(FileHandle handle);

  int rootFd_ = -1;
  unsigned pendingCount_ = 0;
  std::map<FileHandle, OpenFile> open_;
};

}  // namespace machine::host
