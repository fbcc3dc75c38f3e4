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
  bool isCharacterDevice(FileHandle) override { return false; }
  bool sameFile(FileHandle first, FileHandle second) override;
  bool sameAsStandardOutput(FileHandle handle) override;
  // The pending file is ".NAME.EXT.<process>-<count>" in the directory of the
  // file it is to replace (a name with a leading dot is never a DOS name),
  // with that file's permissions.
  OpenResult createPending(std::string_view dosPath) override;
  FileError commitPending(FileHandle handle) override;
  void discardPending(FileHandle handle) override;

 private:
  struct OpenFile {
    int fd = -1;
    std::vector<char> ahead;  // read ahead: bytes [aheadIndex, aheadCount) not yet delivered
    std::size_t aheadIndex = 0;
    std::size_t aheadCount = 0;
    // A pending file: its directory, its own name and the name it is to take.
    int directoryFd = -1;
    std::string pendingName;
    std::string targetName;
  };
  OpenResult openExisting(std::string_view dosPath, int accessFlags);
  OpenResult adopt(int fd);
  OpenFile* find(FileHandle handle);
  // Closes the handle; a pending file is removed.
  FileError release(FileHandle handle);

  int rootFd_ = -1;
  unsigned pendingCount_ = 0;
  std::map<FileHandle, OpenFile> open_;
};

}  // namespace machine::host
