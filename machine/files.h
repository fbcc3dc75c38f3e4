#pragma once
// The DOS file services the text-file channels use. Paths are full DOS
// paths as the channel layer normalised them ("C:\DIR\NAME.EXT", '\' or '/'
// between components); each implementation maps them onto its own storage.
// Failures come back as DOS-like error classes; the channel layer turns
// them into the program's failure kinds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

enum class FileError : std::uint8_t {
  none,
  fileNotFound,
  pathNotFound,
  accessDenied,      // a read-only file, a directory, an entry that may not be used
  sharingViolation,  // another program holds the file
  writeProtected,    // the medium takes no writes
  tooManyOpenFiles,
  directoryFull,  // no room for a new directory entry
  diskFull,       // no room for more data
  ioError,        // the device itself failed
};

using FileHandle = int;

struct OpenResult {
  FileHandle handle = -1;
  FileError error = FileError::none;
};

struct TransferResult {
  std::size_t bytes = 0;  // bytes read, or bytes stored
  FileError error = FileError::none;
};

class Files {
 public:
  virtual ~Files() = default;

  // The current drive letter, upper case.
  virtual char currentDrive() = 0;
  // The current directory of `drive` from its root, without leading or
  // closing '\' ("" for the root, "SUB\DIR" below it); none when the drive
  // does not exist.
  virtual std::optional<std::string> currentDirectory(char drive) = 0;

  // An existing file, positioned at its start.
  virtual OpenResult openForRead(std::string_view dosPath) = 0;
  virtual OpenResult openForWrite(std::string_view dosPath) = 0;
  // A new, empty file with no attributes, open for writing.
  virtual OpenResult create(std::string_view dosPath) = 0;

  // Up to `buffer.size()` bytes from the current position; 0 bytes at the end.
  virtual TransferResult read(FileHandle handle, std::span<char> buffer) = 0;
  // Stores the bytes at the current position. Fewer bytes stored than asked,
  // with or without `diskFull`, means the medium is full.
  virtual TransferResult write(FileHandle handle, std::span<const char> bytes) = 0;
  // Cuts the file at the current position.
  virtual FileError truncate(FileHandle handle) = 0;
  // Releases the handle; anything the implementation still held for the
  // file is stored first, and a failure to do so is reported.
  virtual FileError close(FileHandle handle) = 0;

  // The system's own words for `error` where the last call that failed met
  // it ("Permission denied"); empty where the file services found it
  // themselves (a name with no file behind it, a file that is no regular file).
  virtual std::string errorText(FileError error) = 0;

  virtual bool isCharacterDevice(FileHandle handle) = 0;
  // Whether two handles reach one file, under whatever names they were opened.
  virtual bool sameFile(FileHandle first, FileHandle second) = 0;
  // Whether the process's standard output goes into the file of `handle`.
  virtual bool sameAsStandardOutput(FileHandle handle) = 0;

  // Output that replaces a file only once it is complete. createPending
  // makes a new, empty file beside the existing file `dosPath`, out of reach
  // of every DOS path, open for writing; it fails at once where the
  // replacement could not be completed. commitPending stores it for good as
  // the contents of that file, which keeps everything else it had (owner,
  // mode, links); on failure the pending file is removed. discardPending
  // removes it and leaves the file as it was. Both release the handle.
  virtual OpenResult createPending(std::string_view dosPath) = 0;
  virtual FileError commitPending(FileHandle handle) = 0;
  virtual void discardPending(FileHandle handle) = 0;

  // Commits gathered, for many files in a row: once asked for, a commit
  // that replaces a file by name only readies its pending file (its writes
  // begun, the handle kept) and says so by commitWaits; flushCommits then
  // makes the data of every waiting file durable together, gives each its
  // name and syncs each directory once: one sync for many files, not two
  // a file. It returns each waiting commit's error, in their order. Where
  // the services do not gather, every commit is done at once.
  // dropCommits removes the waiting pending files instead: their earlier
  // files stay as they were.
  virtual void gatherCommits() {}
  virtual bool commitWaits() { return false; }  // of the last commitPending
  virtual std::vector<FileError> flushCommits() { return {}; }
  virtual void dropCommits() {}

  // What the file services met and left alone that the user should know
  // of (a backup they do not trust, a file system without locks), a line
  // each without the program's name, taken once: the program tells them
  // on standard error.
  virtual std::vector<std::string> takeNotes() { return {}; }
};

}  // namespace machine
