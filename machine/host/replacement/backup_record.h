#pragma once
// What makes a backup of an in-place commit trusted by a later run: the
// record its maker writes on it, before it has a name, as an extended
// attribute of its own. A stranger can put any file under a backup's name
// in a directory others may write (a hard link of a file it may write, a
// file of the runner's renamed there), but cannot write an attribute on a
// file of the runner's that only the runner may write. The record names the
// file the backup was made of, by its entry and an identity that tells it
// from any later file that gets the same inode number (its generation, its
// birth time), and the backup itself by the same identity, so that a record
// copied onto another file does not count.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace machine::host {

// Who a file is, beyond its inode number: its generation number and its
// birth time, each where the file system keeps it.
struct FileIdentity {
  ino_t inode = 0;
  std::optional<std::uint32_t> generation;
  std::optional<std::int64_t> bornNs;
  bool operator==(const FileIdentity&) const = default;
  // Whether it tells a file from a later one with the same inode number.
  bool tellsApart() const { return generation || bornNs; }
};

// The identity of the open file `fd`; none when it cannot be read.
std::optional<FileIdentity> identityOf(int fd);

// What a backup records of itself and of the file it was made of.
struct BackupRecord {
  std::string entry;  // the file's name in the directory both are in
  FileIdentity file;
  FileIdentity backup;
};

// Writes the record on the backup `backupFd`; 0 or the errno (ENOTSUP: the
// file system keeps no such attributes).
int writeBackupRecord(int backupFd, const BackupRecord& record);

// The record on `backupFd`; none when it has none, or none of this form.
std::optional<BackupRecord> readBackupRecord(int backupFd);

}  // namespace machine::host
