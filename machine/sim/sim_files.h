#pragma once
// The file services for tests: drive C: held in memory, every call counted,
// and any call made to fail on demand, so each failure the channel layer
// can meet is reachable without touching a real disk.

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "machine/files.h"

namespace machine::sim {

enum class FileCall : std::uint8_t {
  openForRead,
  openForWrite,
  create,
  read,
  write,
  truncate,
  close,
  createPending,
  commitPending,
  count
};

class SimFiles final : public Files {
 public:
  SimFiles();

  // Paths are full DOS paths ("C:\SUB\NAME.EXT"), matched as DOS matches names.
  void addDirectory(std::string_view dosPath);
  void addFile(std::string_view dosPath, std::string bytes);
  void setReadOnly(std::string_view dosPath);
  // A character device: each read delivers the next byte of `input`, and
  // what is written is kept (see fileBytes).
  void addDevice(std::string_view dosPath, std::string input);
  // The bytes of a file (or the output of a device); none when it does not exist.
  std::optional<std::string> fileBytes(std::string_view dosPath) const;
  void setCurrentDirectory(char drive, std::optional<std::string> directory);
  // Standard output goes into the file `dosPath` (none: elsewhere).
  void setStandardOutput(std::optional<std::string> dosPath);

  // The call after the next `skip` calls of this kind fails with `error`.
  void failNext(FileCall call, FileError error, int skip = 0);
  // The next write stores only `bytes` bytes and reports no error.
  void shortNextWrite(std::size_t bytes) { shortWrite_ = bytes; }
  // Runs at every write, before it stores anything (a slow disk moves the clock there).
  void setBeforeWrite(std::function<void()> hook) { beforeWrite_ = std::move(hook); }

  int calls(FileCall call) const { return calls_[static_cast<std::size_t>(call)]; }
  std::size_t openHandles() const { return handles_.size(); }
  // Pending output files that still exist.
  std::size_t pendingFiles() const;

  char currentDrive() override { return 'C'; }
  std::optional<std::string> currentDirectory(char drive) override;
  OpenResult openForRead(std::string_view dosPath) override;
  OpenResult openForWrite(std::string_view dosPath) override;
  OpenResult create(std::string_view dosPath) override;
  TransferResult read(FileHandle handle, std::span<char> buffer) override;
  TransferResult write(FileHandle handle, std::span<const char> bytes) override;
  FileError truncate(FileHandle handle) override;
  FileError close(FileHandle handle) override;
  std::string errorText(FileError) override { return {}; }
  bool isCharacterDevice(FileHandle handle) override;
  // No file has a second name here: one file is one path.
  bool sameFile(FileHandle first, FileHandle second) override;
  bool sameAsStandardOutput(FileHandle handle) override;
  OpenResult createPending(std::string_view dosPath) override;
  FileError commitPending(FileHandle handle) override;
  void discardPending(FileHandle handle) override;

 private:
  struct Entry {
    std::string bytes;
    bool readOnly = false;
    bool isDevice = false;
    std::string deviceInput;
    std::size_t deviceInputIndex = 0;
  };
  struct OpenFile {
    std::string path;
    std::size_t position = 0;
    std::string pendingTarget;  // for a pending file: the file it is to replace
  };
  struct Resolved {
    FileError error = FileError::none;
    std::string path;  // canonical: "C:\SUB\NAME.EXT"
  };
  struct Injection {
    FileCall call;
    int skip;
    FileError error;
  };

  // Counts the call and takes the failure injected for it, if this is its turn.
  FileError enter(FileCall call);
  Resolved resolve(std::string_view dosPath) const;
  // What every open does first: the call counted (and failed when a failure
  // is injected for it), the path resolved, a directory refused.
  Resolved resolveForOpen(FileCall call, std::string_view dosPath);
  Entry* entryFor(FileHandle handle);
  FileHandle openHandle(const std::string& path);
  void removePending(FileHandle handle);

  std::set<std::string> directories_;
  std::map<std::string, Entry> entries_;
  std::map<char, std::optional<std::string>> currentDirectories_;
  std::map<FileHandle, OpenFile> handles_;
  FileHandle nextHandle_ = 5;  // DOS hands out 5 and up; 0-4 are the standard devices
  std::vector<Injection> injections_;
  std::optional<std::size_t> shortWrite_;
  std::function<void()> beforeWrite_;
  std::optional<std::string> standardOutputPath_;  // canonical, as resolve gives it
  std::array<int, static_cast<std::size_t>(FileCall::count)> calls_{};
};

}  // namespace machine::sim
