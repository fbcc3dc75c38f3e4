/*
 * Serves DOS file calls with host descriptors, the descriptor number being the handle. Opening
 * goes through locate, then adopt, which checks the type and enters the file in the table that the
 * later calls search. Regular files are read ahead and written behind in host blocks, so gathered
 * bytes must be sent before a file is cut, committed or closed. A replacement text is written to a
 * pending file, which a commit either renames over the earlier file or copies into it. Commit,
 * discard, close and the destructor end in release, which closes the descriptors and removes a
 * pending file that still has a name of its own.
 */
#include "machine/host/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "machine/dos_names.h"
#include "machine/host/pending_files.h"

namespace machine::host {

namespace {

// Host blocks for reading ahead and writing behind.
constexpr std::size_t hostBlockBytes = 64 * 1024;

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // The swap hands the old descriptor to `other`, whose destructor closes it. In locate this
  // closes the parent directory once the walk has stepped into the child.
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Gives the descriptor up without closing it; the caller must close it from then on.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// `lastComponent` matters for ENOENT alone: it tells a missing file from a missing directory on
// the way. Errors not listed become ioError.
FileError errorFromErrno(int error, bool lastComponent) {
  switch (error) {
    case ENOENT: return lastComponent ? FileError::fileNotFound : FileError::pathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return FileError::pathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:  // a symbolic link: never followed
    case EEXIST:
    // Opening a FIFO for writing without waiting fails with ENXIO when it has no reader.
    case ENXIO: return FileError::accessDenied;
    case ETXTBSY:
    case EBUSY: return FileError::sharingViolation;
    case EROFS: return FileError::writeProtected;
    case EMFILE:
    case ENFILE: return FileError::tooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
    // A write beyond the file-size limit ends here too, as the constructor has SIGXFSZ ignored.
    case EFBIG: return FileError::diskFull;
    default: return FileError::ioError;
  }
}

// Where a DOS path leads: the directory that holds its last component, the
// host entry that component matches (empty when none does) and the name a
// new entry gets.
struct Location {
  UniqueFd directory;
  std::string entry;
  std::string newName;
  FileError error = FileError::none;
};

// The entry of `directoryFd` seen under `key`: the one named exactly as
// DOS writes the key, else the first of the others in byte order.
std::string findEntry(int directoryFd, const std::string& key, FileError& error) {
  UniqueFd listing(::openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* directory = listing.get() < 0 ? nullptr : ::fdopendir(listing.get());
  if (!directory) {
    error = errorFromErrno(errno, false);
    return {};
  }
  listing.release();
  const std::string exact = entryName(key);
  std::string found;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    // Names that have no DOS form do not match the key and stay invisible to the program.
    if (hostEntryKey(name) != key) continue;
    if (name == exact) {
      found = exact;
      break;
    }
    if (found.empty() || name < found) found = name;
  }
  ::closedir(directory);
  return found;
}

bool isSymbolicLink(int directoryFd, const std::string& name) {
  struct stat status {};
  return ::fstatat(directoryFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

Location locate(int rootFd, std::string_view dosPath) {
  Location location;
  const auto parts = splitDosPath(dosPath);
  if (!parts || (parts->drive != 'C' && parts->drive != 'c') || rootFd < 0) {
    location.error = FileError::pathNotFound;
    return location;
  }
  location.directory = UniqueFd(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
  if (location.directory.get() < 0) {
    location.error = errorFromErrno(errno, false);
    return location;
  }
  // Stops before the last component: of three, the first two are opened as directories and the
  // third is left to the lookup below.
  for (std::size_t i = 0; i + 1 < parts->components.size(); ++i) {
    const auto key = dosEntryKey(parts->components[i]);
    const std::string name = key ? findEntry(location.directory.get(), *key, location.error) : std::string();
    if (location.error != FileError::none) return location;
    if (name.empty()) {
      location.error = FileError::pathNotFound;
      return location;
    }
    UniqueFd next(::openat(location.directory.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      // With a link the result is accessDenied through ELOOP, where the ENOTDIR of the failed open
      // would read as pathNotFound.
      location.error = errorFromErrno(isSymbolicLink(location.directory.get(), name) ? ELOOP : errno, false);
      return location;
    }
    location.directory = std::move(next);
  }
  const std::string_view last = parts->components.back();
  const auto key = dosEntryKey(last);
  if (!key) {
    // An empty last component names no file at all, while one that is not a valid DOS name can
    // match no entry.
    location.error = last.empty() ? FileError::pathNotFound : FileError::fileNotFound;
    return location;
  }
  location.entry = findEntry(location.directory.get(), *key, location.error);
  location.newName = entryName(*key);
  return location;
}

// A signal that interrupts the read before any byte came is not a failure, so the read is made
// again. 0 means the end of the file.
ssize_t readRetrying(int fd, char* buffer, std::size_t count) {
  ssize_t result;
  do result = ::read(fd, buffer, count);
  while (result < 0 && errno == EINTR);
  return result;
}

// Writes until every byte is stored or the host refuses; the bytes stored.
std::size_t writeAll(int fd, const char* bytes, std::size_t count, FileError& error) {
  std::size_t stored = 0;
  while (stored < count) {
    const ssize_t result = ::write(fd, bytes + stored, count - stored);
    if (result < 0 && errno == EINTR) continue;
    // A result of 0 counts as a full disk, since trying again could loop forever. If 600 of 1000
    // bytes are taken and the next write meets ENOSPC, the caller gets 600 and diskFull.
    if (result <= 0) {
      error = result < 0 ? errorFromErrno(errno, true) : FileError::diskFull;
      break;
    }
    stored += static_cast<std::size_t>(result);
  }
  return stored;
}

}  // namespace

HostFiles::HostFiles(const char* startDirectory)
    : rootFd_(::open(startDirectory, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  // Holds for the whole process. By default the signal would end the program at the file-size
  // limit; ignored, the write fails with EFBIG instead.
  std::signal(SIGXFSZ, SIG_IGN);
}

// Each release erases its entry, which ends the loop. Pending files still open are dropped, not
// committed, and errors have nobody left to go to.
HostFiles::~HostFiles() {
  while (!open_.empty()) release(open_.begin()->first);
  if (rootFd_ >= 0) ::close(rootFd_);
}

std::optional<std::string> HostFiles::currentDirectory(char drive) {
  if (drive != 'C') return std::nullopt;
  return "";
}

// The pointer stays valid while other files are opened, as map entries do not move, but not beyond
// the release of its own handle.
HostFiles::OpenFile* HostFiles::find(FileHandle handle) {
  const auto found = open_.find(handle);
  return found == open_.end() ? nullptr : &found->second;
}

// Takes ownership of `fd` in every case: a refusal closes it through `owned`, and success passes
// it to the table entry.
OpenResult HostFiles::adopt(int fd) {
  UniqueFd owned(fd);
  struct stat status {};
  if (::fstat(fd, &status) < 0) return {-1, errorFromErrno(errno, true)};
  // Only files and character devices are opened; a FIFO was opened without
  // waiting so that it could be refused here.
  if (!S_ISREG(status.st_mode) && !S_ISCHR(status.st_mode)) return {-1, FileError::accessDenied};
  // Waiting was off for the open alone. Left off, a read from a terminal without input would fail
  // with EAGAIN instead of waiting.
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) < 0) return {-1, errorFromErrno(errno, true)};
  // The kernel gives no number twice while it is open, so handles are unique; after a close the
  // same number may come back for another file.
  OpenFile& file = open_[fd];
  file = OpenFile{};
  file.fd = owned.release();
  file.isRegular = S_ISREG(status.st_mode);
  return {fd};
}

OpenResult HostFiles::openExisting(std::string_view dosPath, int accessFlags) {
  const Location location = locate(rootFd_, dosPath);
  if (location.error != FileError::none) return {-1, location.error};
  if (location.entry.empty()) return {-1, FileError::fileNotFound};
  // The entry may have changed since it was listed, so the flags refuse a link and avoid a wait,
  // and adopt checks the type on the open descriptor.
  const int fd = ::openat(location.directory.get(), location.entry.c_str(),
                          accessFlags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {-1, errorFromErrno(errno, true)};
  return adopt(fd);
}

OpenResult HostFiles::openForRead(std::string_view dosPath) { return openExisting(dosPath, O_RDONLY); }

OpenResult HostFiles::openForWrite(std::string_view dosPath) { return openExisting(dosPath, O_WRONLY); }

OpenResult HostFiles::create(std::string_view dosPath) {
  const Location location = locate(rootFd_, dosPath);
  if (location.error != FileError::none) return {-1, location.error};
  // An existing entry is emptied, as DOS does; a new one gets the upper-case 8.3 name.
  const bool exists = !location.entry.empty();
  removeStalePendingFiles(location.directory.get());
  // O_EXCL makes a new name fail when an entry of that name has appeared since the lookup, rather
  // than open it. The mode 0666 is still reduced by the umask.
  const int fd = ::openat(location.directory.get(), (exists ? location.entry : location.newName).c_str(),
                          O_WRONLY | O_CREAT | (exists ? O_TRUNC : O_EXCL) | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                          0666);
  if (fd < 0) {
    const FileError error = errorFromErrno(errno, true);
    // No data is written at this point, so a lack of space concerns the new directory entry and is
    // reported as such.
    return {-1, error == FileError::diskFull ? FileError::directoryFull : error};
  }
  return adopt(fd);
}

TransferResult HostFiles::read(FileHandle handle, std::span<char> buffer) {
  OpenFile* file = find(handle);
  if (!file) return {0, FileError::accessDenied};
  // A device is read directly, with no more asked of it than the caller wants.
  if (!file->isRegular) {
    const ssize_t count = readRetrying(file->fd, buffer.data(), buffer.size());
    if (count < 0) return {0, errorFromErrno(errno, true)};
    return {static_cast<std::size_t>(count)};
  }
  // The host is asked only when the block is used up: with 512-byte calls, one read of 65536 bytes
  // serves 128 of them. A failed read leaves both indexes equal, so the next call tries again.
  if (file->aheadIndex == file->aheadCount) {
    file->ahead.resize(hostBlockBytes);
    const ssize_t count = readRetrying(file->fd, file->ahead.data(), hostBlockBytes);
    if (count < 0) return {0, errorFromErrno(errno, true)};
    file->aheadIndex = 0;
    file->aheadCount = static_cast<std::size_t>(count);
  }
  // A call may get less than it asked for before the end of the file. With 1000-byte calls on a
  // full block, 65 take 65000 bytes and the 66th gets the remaining 536.
  const std::size_t count = std::min(buffer.size(), file->aheadCount - file->aheadIndex);
  std::memcpy(buffer.data(), file->ahead.data() + file->aheadIndex, count);
  file->aheadIndex += count;
  return {count};
}

// Empties the write buffer into the file. An empty buffer is no error, so callers need not check
// for one.
FileError HostFiles::sendBehind(OpenFile& file) {
  FileError error = FileError::none;
  writeAll(file.fd, file.behind.data(), file.behind.size(), error);
  // What the host did not take did not fit; it is given up with the failure.
  file.behind.clear();
  return error;
}

TransferResult HostFiles::write(FileHandle handle, std::span<const char> bytes) {
  OpenFile* file = find(handle);
  if (!file) return {0, FileError::accessDenied};
  if (!file->isRegular) {
    FileError error = FileError::none;
    const std::size_t stored = writeAll(file->fd, bytes.data(), bytes.size(), error);
    return {stored, error};
  }
  file->behind.insert(file->behind.end(), bytes.begin(), bytes.end());
  // With 512-byte calls, 127 return with their bytes in memory and the 128th sends all 65536. An
  // error can therefore concern bytes of earlier calls, and it can also first show at a truncate,
  // commit or close.
  if (file->behind.size() >= hostBlockBytes) {
    if (const FileError error = sendBehind(*file); error != FileError::none) return {0, error};
  }
  return {bytes.size()};
}

FileError HostFiles::truncate(FileHandle handle) {
  OpenFile* file = find(handle);
  if (!file) return FileError::accessDenied;
  if (!file->isRegular) return FileError::none;
  // The cut is made at the host's position, which does not count gathered bytes. With 65536 sent
  // and 1024 gathered, the file would be cut at 65536 instead of 66560.
  if (const FileError error = sendBehind(*file); error != FileError::none) return error;
  const off_t position = ::lseek(file->fd, 0, SEEK_CUR);
  if (position < 0 || ::ftruncate(file->fd, position) < 0) return errorFromErrno(errno, true);
  return FileError::none;
}

// The one place where a file leaves the table. All its descriptors are closed even when sending
// the last bytes fails, and the first error is the one returned.
FileError HostFiles::release(FileHandle handle) {
  OpenFile* file = find(handle);
  if (!file) return FileError::accessDenied;
  FileError error = sendBehind(*file);
  // On Linux the descriptor is gone even when close reports EINTR, so this is neither an error nor
  // tried again.
  if (::close(file->fd) < 0 && errno != EINTR && error == FileError::none) error = errorFromErrno(errno, true);
  if (file->directoryFd >= 0) {
    // A name is still set when the file was discarded or its commit did not rename it. An unnamed
    // file vanishes with its descriptor.
    if (!file->pendingName.empty()) ::unlinkat(file->directoryFd, file->pendingName.c_str(), 0);
    ::close(file->directoryFd);
  }
  if (file->earlierFd >= 0) ::close(file->earlierFd);
  // Must come last, as `file` points into the erased entry.
  open_.erase(handle);
  return error;
}

FileError HostFiles::close(FileHandle handle) { return release(handle); }

bool HostFiles::isCharacterDevice(FileHandle handle) {
  const OpenFile* file = find(handle);
  // adopt lets in regular files and character devices only, so what is not regular is a device. An
  // unknown handle gives false.
  return file && !file->isRegular;
}

int HostFiles::openPending(int directoryFd, const std::string& entry, std::string& name) {
  // With mode 0600 the text is closed to other users until the file takes over the attributes of
  // the earlier one.
  int fd = ::openat(directoryFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // A commit by name has to link the file in later. Where that cannot work, the errno set here
  // leads to the named file below.
  if (fd >= 0 && !isLinkable(fd)) {
    ::close(fd);
    fd = -1;
    errno = EOPNOTSUPP;
  }
  // Kernels that do not know O_TMPFILE report EISDIR, file systems without it EOPNOTSUPP. Other
  // errors, such as a full disk, would meet a named file as well and are returned. `name` stays
  // empty for an unnamed file, which is how later steps tell the two apart.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  // The count moves on at each try, so a name already taken is passed over and never opened.
  do {
    name = pendingEntryName(entry, ++pendingCount_);
    fd = ::openat(directoryFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EEXIST);
  return fd;
}

OpenResult HostFiles::createPending(std::string_view dosPath) {
  Location location = locate(rootFd_, dosPath);
  if (location.error != FileError::none) return {-1, location.error};
  if (location.entry.empty()) return {-1, FileError::fileNotFound};
  // Held open for writing from now on: the text may have to go into it in place.
  UniqueFd earlier(::openat(location.directory.get(), location.entry.c_str(),
                            O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  struct stat earlierStatus {};
  CarriedAttributes attributes;
  if (earlier.get() < 0 || ::fstat(earlier.get(), &earlierStatus) < 0 ||
      !readCarriedAttributes(earlier.get(), attributes))
    return {-1, errorFromErrno(errno, true)};
  if (!S_ISREG(earlierStatus.st_mode)) return {-1, FileError::accessDenied};
  removeStalePendingFiles(location.directory.get());
  std::string name;
  const int fd = openPending(location.directory.get(), location.entry, name);
  if (fd < 0) {
    const FileError error = errorFromErrno(errno, true);
    return {-1, error == FileError::diskFull ? FileError::directoryFull : error};
  }
  const OpenResult opened = adopt(fd);
  if (opened.error != FileError::none) {
    // adopt has closed the descriptor, but no table entry knows the name yet, so release could not
    // remove it.
    if (!name.empty()) ::unlinkat(location.directory.get(), name.c_str(), 0);
    return opened;
  }
  // From here the table entry owns the directory and the earlier file, and release closes both.
  OpenFile& file = open_.at(opened.handle);
  file.directoryFd = location.directory.release();
  file.pendingName = std::move(name);
  file.targetName = std::move(location.entry);
  file.earlierFd = earlier.release();
  // Keeps the permission, set-id and sticky bits without the file type: 0100644 becomes 0644.
  file.earlierMode = earlierStatus.st_mode & 07777;
  // Decided now, before anything is read: a new file under the name keeps
  // everything only where the earlier file has no other link, the name may
  // be replaced, and the host lets it take the owner, group and attributes.
  file.inPlace = earlierStatus.st_nlink != 1 || !mayReplaceEntry(file.directoryFd, earlierStatus) ||
                 !takeOver(file.fd, earlierStatus, attributes);
  return opened;
}

// Returns 0 or an errno. On failure a name already given stays in pendingName, so that release
// removes it.
int HostFiles::replaceByName(OpenFile& file) {
  // The data must be on disk before the rename; after a crash the name could otherwise lead to an
  // empty or partial file.
  if (::fsync(file.fd) < 0) return errno;
  // Set-id bits only now that every byte is written: a write would drop them.
  if ((file.earlierMode & (S_ISUID | S_ISGID)) && ::fchmod(file.fd, file.earlierMode) < 0) return errno;
  // Linking cannot replace an existing entry but renaming can, so an unnamed file first gets a
  // name of its own. EEXIST leads to the next count.
  while (file.pendingName.empty()) {
    const std::string name = pendingEntryName(file.targetName, ++pendingCount_);
    const int failed = linkUnnamed(file.fd, file.directoryFd, name);
    if (failed == 0) file.pendingName = name;
    else if (failed != EEXIST) return failed;
  }
  // The rename swaps the entry in one step: whoever opens the name finds the earlier text or the
  // new one, never a mixture.
  if (::renameat(file.directoryFd, file.pendingName.c_str(), file.directoryFd, file.targetName.c_str()) < 0)
    return errno;
  file.pendingName.clear();  // the name is the earlier file's now
  ::fsync(file.directoryFd);
  return 0;
}

// The handle is gone afterwards, whether the commit worked or not; only a handle that is unknown
// or not pending is refused and left as it was.
FileError HostFiles::commitPending(FileHandle handle) {
  OpenFile* file = find(handle);
  if (!file || file->directoryFd < 0) return FileError::accessDenied;
  // The tail still in the buffer belongs to the text. If it cannot be stored, the earlier file is
  // not touched.
  FileError error = sendBehind(*file);
  if (error == FileError::none) {
    const int failed = file->inPlace ? writeInPlace(file->fd, file->earlierFd, file->earlierMode) : replaceByName(*file);
    if (failed != 0) error = errorFromErrno(failed, true);
  }
  const FileError closed = release(handle);
  // The cause of a failed commit goes before an error from closing.
  return error != FileError::none ? error : closed;
}

// The result is dropped, as the text is given up anyway.
void HostFiles::discardPending(FileHandle handle) { release(handle); }

}  // namespace machine::host
