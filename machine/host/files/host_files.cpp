#include "machine/host/files/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "machine/host/files/file_errors.h"
#include "machine/host/files/path_lookup.h"
#include "machine/host/life/crash_guard.h"
#include "machine/host/life/monotonic_clock.h"
#include "machine/host/life/stoppable_read.h"
#include "machine/host/life/stuck_call_watch.h"
#include "machine/host/life/unique_fd.h"
#include "machine/host/life/write_all.h"
#include "machine/host/replacement/held_files.h"
#include "machine/host/replacement/in_place_commit.h"
#include "machine/host/replacement/pending_files.h"

namespace machine::host {

namespace {

// The host block a file is read ahead in.
constexpr std::size_t readAheadBytes = 64 * 1024;

constexpr const char* unlockedWords =
    "made without a lock, which this file system does not give: should the run be killed, no later run takes it "
    "for a left one, so it would stay until removed by hand";
constexpr const char* leftUnlockedWords =
    "left alone: this file system gives no locks, so whether a run still uses it cannot be told";

// The directory part of a path as it was given, to name the program's own files there.
std::string directoryOf(std::string_view path) {
  const std::size_t last = path.find_last_of("/\\");
  std::string directory(last == std::string_view::npos ? std::string_view() : path.substr(0, last + 1));
  return directory == "C:\\" ? std::string() : directory;
}

// Whether two descriptors reach one file: a second name (a hard link) is
// no different file.
bool sameIdentity(int first, int second) {
  struct stat a {
  }, b{};
  return ::fstat(first, &a) == 0 && ::fstat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The process's file-creation mask, read once. Reading it means setting it
// for a moment, which two threads doing so at once would leave at 0.
mode_t creationMask() {
  static const mode_t mask = [] {
    const mode_t found = ::umask(0);
    ::umask(found);
    return found;
  }();
  return mask;
}

// A sync of the file system of `fd` (device `device`) that began after
// `readyNs`; 0 or its errno. One runs at a time in the process, and one
// that began after `readyNs` covers what was written before: the workers
// flushing their commits together share it.
int syncFileSystemSince(int fd, dev_t device, std::int64_t readyNs) {
  static std::mutex running;
  static std::map<dev_t, std::pair<std::int64_t, int>> lastSync;  // device: its start and errno
  const std::lock_guard lock(running);
  if (const auto found = lastSync.find(device); found != lastSync.end() && found->second.first > readyNs)
    return found->second.second;
  const std::int64_t startNs = monotonicNs();
  const int error = ::syncfs(fd) < 0 ? errno : 0;
  lastSync[device] = {startNs, error};
  return error;
}

}  // namespace

HostFiles::HostFiles(const char* startDirectory, PathNames names, std::function<bool()> stopAsked)
    : rootFd_(::open(startDirectory, O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      rootError_(rootFd_ < 0 ? errno : 0),
      names_(names),
      stopAsked_(std::move(stopAsked)) {
  newFileMode_ = 0666 & ~creationMask();
  // A put-back that cannot finish is met again, and told, at the first open there.
  if (rootFd_ >= 0) restoreOnce(rootFd_, "");
}

Location HostFiles::where(std::string_view path) {
  if (rootFd_ < 0) {
    Location unreachable;
    unreachable.error = fileErrorFromErrno(rootError_, false);
    return unreachable;
  }
  Location location = names_ == PathNames::dos ? locate(rootFd_, path) : locateHostPath(rootFd_, std::string(path));
  location.shownDirectory = directoryOf(path);
  if (location.error != FileError::none) return location;
  if (const int failed = restoreOnce(location.directory.get(), location.shownDirectory); failed != 0) {
    location.directory = UniqueFd();
    location.error = unfinishedRestore(failed);
  }
  return location;
}

int HostFiles::restoreOnce(int directoryFd, const std::string& shownDirectory) {
  if (!firstVisit(restoredDirectories_, directoryFd)) return 0;
  std::vector<std::string> leftAlone;
  const int failed = restoreUnfinishedCommits(directoryFd, stopAsked_, leftAlone);
  for (const std::string& line : leftAlone) notes_.push_back(shownDirectory + line);
  // Not done: the next open in that directory tries again.
  struct stat directory {};
  if (failed != 0 && ::fstat(directoryFd, &directory) == 0)
    restoredDirectories_.erase({directory.st_dev, directory.st_ino});
  return failed;
}

void HostFiles::removeStaleOnce(const Location& location) {
  if (!firstVisit(cleanedDirectories_, location.directory.get())) return;
  std::vector<std::string> leftUnlocked;
  removeStalePendingFiles(location.directory.get(), stopAsked_, leftUnlocked);
  for (const std::string& name : leftUnlocked)
    notes_.push_back(location.shownDirectory + name + ": " + leftUnlockedWords);
}

std::vector<std::string> HostFiles::takeNotes() { return std::exchange(notes_, {}); }

bool HostFiles::firstVisit(DirectorySet& visited, int directoryFd) {
  struct stat directory {};
  return ::fstat(directoryFd, &directory) < 0 || visited.emplace(directory.st_dev, directory.st_ino).second;
}

HostFiles::~HostFiles() {
  while (!open_.empty()) release(open_.begin()->first);
  if (rootFd_ >= 0) ::close(rootFd_);
}

std::optional<std::string> HostFiles::currentDirectory(char drive) {
  if (drive != 'C') return std::nullopt;
  return "";
}

HostFiles::OpenFile* HostFiles::find(FileHandle handle) {
  const auto found = open_.find(handle);
  return found == open_.end() ? nullptr : &found->second;
}

OpenResult HostFiles::adopt(int fd) {
  UniqueFd owned(fd);
  struct stat status {};
  if (::fstat(fd, &status) < 0) return {-1, fileErrorFromErrno(errno, true)};
  if (!S_ISREG(status.st_mode)) return {-1, notARegularFile()};
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) < 0) return {-1, fileErrorFromErrno(errno, true)};
  OpenFile& file = open_[fd];
  file = OpenFile{};
  file.fd = owned.release();
  return {fd};
}

OpenResult HostFiles::openExisting(std::string_view dosPath, int accessFlags) {
  const WatchedFileCall watched;
  forgetErrorNumber();  // an error found below without one is not told in an earlier one's words
  const Location location = where(dosPath);
  if (location.error != FileError::none) return {-1, location.error};
  if (location.entry.empty()) return {-1, FileError::fileNotFound};
  if (const FileError refused = refuseIfNotRegular(location.directory.get(), location.entry);
      refused != FileError::none)
    return {-1, refused};
  const int fd = ::openat(location.directory.get(), location.entry.c_str(), accessFlags | everyOpenFlags);
  if (fd < 0) return {-1, fileErrorFromErrno(errno, true)};
  return adopt(fd);
}

OpenResult HostFiles::openForRead(std::string_view dosPath) { return openExisting(dosPath, O_RDONLY); }

OpenResult HostFiles::openForWrite(std::string_view dosPath) { return openExisting(dosPath, O_WRONLY); }

OpenResult HostFiles::create(std::string_view dosPath) {
  const WatchedFileCall watched;
  forgetErrorNumber();
  const Location location = where(dosPath);
  if (location.error != FileError::none) return {-1, location.error};
  // An existing entry is emptied, as DOS does; a new one gets the upper-case 8.3 name.
  const bool exists = !location.entry.empty();
  if (exists) {
    if (const FileError refused = refuseIfNotRegular(location.directory.get(), location.entry);
        refused != FileError::none)
      return {-1, refused};
  }
  removeStaleOnce(location);
  const int fd = ::openat(location.directory.get(), (exists ? location.entry : location.newName).c_str(),
                          O_WRONLY | O_CREAT | (exists ? O_TRUNC : O_EXCL) | everyOpenFlags, 0666);
  if (fd < 0) {
    const FileError error = fileErrorFromErrno(errno, true);
    return {-1, error == FileError::diskFull ? FileError::directoryFull : error};
  }
  return adopt(fd);
}

TransferResult HostFiles::read(FileHandle handle, std::span<char> buffer) {
  const WatchedFileCall watched;
  OpenFile* file = find(handle);
  if (!file) return {0, FileError::accessDenied};
  if (file->aheadIndex == file->aheadCount) {
    // A block at least as large as the read-ahead goes straight to the caller.
    if (buffer.size() >= readAheadBytes) {
      const ssize_t count = readRetrying(file->fd, buffer.data(), buffer.size());
      if (count < 0) return {0, fileErrorFromErrno(errno, true)};
      return {static_cast<std::size_t>(count)};
    }
    file->ahead.resize(readAheadBytes);
    const ssize_t count = readRetrying(file->fd, file->ahead.data(), readAheadBytes);
    if (count < 0) return {0, fileErrorFromErrno(errno, true)};
    file->aheadIndex = 0;
    file->aheadCount = static_cast<std::size_t>(count);
  }
  const std::size_t count = std::min(buffer.size(), file->aheadCount - file->aheadIndex);
  std::memcpy(buffer.data(), file->ahead.data() + file->aheadIndex, count);
  file->aheadIndex += count;
  return {count};
}

TransferResult HostFiles::write(FileHandle handle, std::span<const char> bytes) {
  const WatchedFileCall watched;
  OpenFile* file = find(handle);
  if (!file) return {0, FileError::accessDenied};
  // A file takes a whole block in one write unless it is full.
  int errorNumber = 0;
  const std::size_t stored = writeToFile(file->fd, {bytes.data(), bytes.size()}, errorNumber);
  return {stored, errorNumber == 0 ? FileError::none : fileErrorFromErrno(errorNumber, true)};
}

FileError HostFiles::truncate(FileHandle handle) {
  const WatchedFileCall watched;
  OpenFile* file = find(handle);
  if (!file) return FileError::accessDenied;
  const off_t position = ::lseek(file->fd, 0, SEEK_CUR);
  if (position < 0 || ::ftruncate(file->fd, position) < 0) return fileErrorFromErrno(errno, true);
  return FileError::none;
}

FileError HostFiles::release(FileHandle handle) {
  OpenFile* file = find(handle);
  if (!file) return FileError::accessDenied;
  FileError error = FileError::none;
  if (::close(file->fd) < 0 && errno != EINTR) error = fileErrorFromErrno(errno, true);
  if (file->directoryFd >= 0) {
    if (!file->pendingName.empty()) {
      forgetPendingFile(file->directoryFd, file->pendingName);
      ::unlinkat(file->directoryFd, file->pendingName.c_str(), 0);
    }
    ::close(file->directoryFd);
  }
  if (file->earlierFd >= 0) ::close(file->earlierFd);
  open_.erase(handle);
  return error;
}

FileError HostFiles::close(FileHandle handle) {
  const WatchedFileCall watched;
  return release(handle);
}

bool HostFiles::sameFile(FileHandle first, FileHandle second) {
  const OpenFile* a = find(first);
  const OpenFile* b = find(second);
  return a && b && sameIdentity(a->fd, b->fd);
}

bool HostFiles::sameAsStandardOutput(FileHandle handle) {
  const OpenFile* file = find(handle);
  return file && sameIdentity(file->fd, STDOUT_FILENO);
}

OpenResult HostFiles::createPending(std::string_view dosPath) {
  const WatchedFileCall watched;
  forgetErrorNumber();
  Location location = where(dosPath);
  if (location.error != FileError::none) return {-1, location.error};
  if (location.entry.empty() && names_ == PathNames::host) return createPendingNew(location);
  if (location.entry.empty()) return {-1, FileError::fileNotFound};
  // Held open from now on: the text may have to go into it in place.
  UniqueFd earlier(::openat(location.directory.get(), location.entry.c_str(), O_RDWR | everyOpenFlags));
  const bool earlierReadable = earlier.get() >= 0 || errno != EACCES;
  if (!earlierReadable)
    earlier = UniqueFd(::openat(location.directory.get(), location.entry.c_str(), O_WRONLY | everyOpenFlags));
  struct stat earlierStatus {};
  CarriedAttributes attributes;
  if (earlier.get() < 0 || ::fstat(earlier.get(), &earlierStatus) < 0 ||
      !readCarriedAttributes(earlier.get(), attributes))
    return {-1, fileErrorFromErrno(errno, true)};
  if (!S_ISREG(earlierStatus.st_mode)) return {-1, notARegularFile()};
  const OpenResult opened = openPendingFile(location, std::move(location.entry));
  if (opened.error != FileError::none) return opened;
  OpenFile& file = open_.at(opened.handle);
  file.earlierFd = earlier.release();
  file.earlierMode = earlierStatus.st_mode & 07777;
  // Decided now, before anything is read: a new file under the name keeps
  // everything only where the earlier file has no other link, the name may
  // be replaced, and the host lets it take the owner, group and attributes.
  file.inPlace = earlierStatus.st_nlink != 1 || !mayReplaceEntry(file.directoryFd, earlierStatus) ||
                 !takeOver(file.fd, earlierStatus, attributes);
  if (file.inPlace && !earlierReadable) {
    release(opened.handle);
    return {-1, FileError::accessDenied};
  }
  return opened;
}

OpenResult HostFiles::openPendingFile(Location& location, std::string target) {
  removeStaleOnce(location);
  KeptFile kept;
  if (const int failed = makeKeptFile(location.directory.get(), target, kept); failed != 0) {
    const FileError error = fileErrorFromErrno(failed, true);
    return {-1, error == FileError::diskFull ? FileError::directoryFull : error};
  }
  if (!kept.name.empty() && kept.lock == Lock::unavailable)
    notes_.push_back(location.shownDirectory + kept.name + ": " + unlockedWords);
  const OpenResult opened = adopt(kept.fd.release());
  if (opened.error != FileError::none) {
    if (!kept.name.empty()) ::unlinkat(location.directory.get(), kept.name.c_str(), 0);
    return opened;
  }
  OpenFile& file = open_.at(opened.handle);
  file.directoryFd = location.directory.release();
  file.pendingName = std::move(kept.name);
  if (!file.pendingName.empty()) guardPendingFile(file.directoryFd, file.pendingName);
  file.targetName = std::move(target);
  return opened;
}

OpenResult HostFiles::createPendingNew(Location& location) {
  const OpenResult opened = openPendingFile(location, std::move(location.newName));
  if (opened.error != FileError::none) return opened;
  OpenFile& file = open_.at(opened.handle);
  if (::fchmod(file.fd, newFileMode_) < 0) {
    const FileError error = fileErrorFromErrno(errno, true);
    release(opened.handle);
    return {-1, error};
  }
  file.isNew = true;
  return opened;
}

int HostFiles::nameNewFile(OpenFile& file) {
  if (file.pendingName.empty()) return linkUnnamed(file.fd, file.directoryFd, file.targetName);
  // A named pending file takes the name by a second link, which fails where the name is taken.
  if (::linkat(file.directoryFd, file.pendingName.c_str(), file.directoryFd, file.targetName.c_str(), 0) < 0)
    return errno;
  return 0;  // the pending name goes at the release
}

int HostFiles::replaceByName(OpenFile& file) {
  if (::fsync(file.fd) < 0) return errno;
  if (const int failed = takeEarlierName(file); failed != 0) return failed;
  ::fsync(file.directoryFd);
  return 0;
}

int HostFiles::takeEarlierName(OpenFile& file) {
  // Set-id bits only now that every byte is written: a write would drop them.
  if ((file.earlierMode & (S_ISUID | S_ISGID)) && ::fchmod(file.fd, file.earlierMode) < 0) return errno;
  if (file.pendingName.empty()) {
    if (const int failed = linkUnderPendingName(file.fd, file.directoryFd, file.targetName, file.pendingName);
        failed != 0)
      return failed;
    guardPendingFile(file.directoryFd, file.pendingName);
  }
  if (::renameat(file.directoryFd, file.pendingName.c_str(), file.directoryFd, file.targetName.c_str()) < 0)
    return errno;
  forgetPendingFile(file.directoryFd, file.pendingName);
  file.pendingName.clear();  // the name is the earlier file's now
  return 0;
}

std::vector<FileError> HostFiles::flushCommits() {
  const WatchedFileCall watched;  // each rename is whole, and comes after the sync
  // One sync of each file system for the data of all its waiting files (a
  // sync of each file would flush the disk's cache once a file); where it
  // fails, none of them replaces its earlier file.
  const std::int64_t readyNs = monotonicNs();
  std::vector<int> failures(waiting_.size(), 0);
  for (std::size_t index = 0; index < waiting_.size(); ++index) {
    const int fd = open_.at(waiting_[index]).fd;
    struct stat status {};
    failures[index] = ::fstat(fd, &status) < 0 ? errno : syncFileSystemSince(fd, status.st_dev, readyNs);
  }
  for (std::size_t index = 0; index < waiting_.size(); ++index)
    if (failures[index] == 0) failures[index] = takeEarlierName(open_.at(waiting_[index]));
  // Each directory synced once, after the last of its names is given.
  DirectorySet synced;
  for (std::size_t index = 0; index < waiting_.size(); ++index) {
    const int directoryFd = open_.at(waiting_[index]).directoryFd;
    if (failures[index] == 0 && firstVisit(synced, directoryFd)) ::fsync(directoryFd);
  }
  std::vector<FileError> errors;
  for (std::size_t index = 0; index < waiting_.size(); ++index) {
    const FileError closed = release(waiting_[index]);
    errors.push_back(failures[index] != 0 ? fileErrorFromErrno(failures[index], true) : closed);
  }
  waiting_.clear();
  return errors;
}

void HostFiles::dropCommits() {
  for (const FileHandle handle : waiting_) release(handle);
  waiting_.clear();
}

FileError HostFiles::commitPending(FileHandle handle) {
  lastCommitWaits_ = false;
  OpenFile* file = find(handle);
  if (!file || file->directoryFd < 0) return FileError::accessDenied;
  if (gathering_ && !file->isNew && !file->inPlace) {
    // The earlier file is no longer needed open.
    if (file->earlierFd >= 0) ::close(file->earlierFd);
    file->earlierFd = -1;
    // Its data goes to the disk from now on, while the next files are
    // done, not all at the flush's sync (which still waits for it). A
    // congested or hung mount may hold the call: it is watched.
    {
      const WatchedFileCall watched;
      ::sync_file_range(file->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    waiting_.push_back(handle);
    lastCommitWaits_ = true;
    return FileError::none;
  }
  const int failed = file->isNew     ? nameNewFile(*file)
                     : file->inPlace ? commitInPlace({file->directoryFd, file->targetName, file->earlierFd,
                                                      static_cast<mode_t>(file->earlierMode)},
                                                     file->fd, stopAsked_)
                                     : replaceByName(*file);
  const FileError closed = release(handle);
  return failed != 0 ? fileErrorFromErrno(failed, true) : closed;
}

void HostFiles::discardPending(FileHandle handle) { release(handle); }

}  // namespace machine::host
