#include "machine/host/replacement/held_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace machine::host {

namespace {

// Whether `name` in `directoryFd` is still the file open as `fd`.
bool stillNamed(int directoryFd, const std::string& name, int fd) {
  struct stat named {
  }, opened{};
  return ::fstatat(directoryFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

}  // namespace

Lock takeLock(int fd) {
  int result;
  do result = ::flock(fd, LOCK_EX | LOCK_NB);
  while (result < 0 && errno == EINTR);
  if (result == 0) return Lock::held;
  return errno == EWOULDBLOCK ? Lock::taken : Lock::unavailable;
}

int createHeld(int directoryFd, const std::string& name, Lock& lock) {
  UniqueFd fd(::openat(directoryFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return -1;
  // Between the open and the lock another run may take the new file for a
  // left one; then it removes it, and this run takes another name.
  lock = takeLock(fd.get());
  if (lock == Lock::taken || !stillNamed(directoryFd, name, fd.get())) {
    // The name is this process's own: what it still leads to is the file made here.
    if (lock == Lock::taken && stillNamed(directoryFd, name, fd.get())) ::unlinkat(directoryFd, name.c_str(), 0);
    errno = EEXIST;
    return -1;
  }
  return fd.release();
}

UniqueFd openUnheld(int directoryFd, const std::string& name, Lock& lock) {
  lock = Lock::taken;
  // Looked at before the open, so that no device is woken by it, and again after.
  const auto isOwnFile = [](const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
  };
  struct stat status {};
  if (::fstatat(directoryFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) < 0 || !isOwnFile(status)) return {};
  UniqueFd fd(::openat(directoryFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0 || ::fstat(fd.get(), &status) < 0 || !isOwnFile(status)) return {};
  lock = takeLock(fd.get());
  if (lock != Lock::held || !stillNamed(directoryFd, name, fd.get())) return {};
  return fd;
}

std::vector<std::string> entryNames(int directoryFd, const std::function<bool(std::string_view)>& wanted) {
  std::vector<std::string> names;
  UniqueFd listing(::openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* directory = listing.get() < 0 ? nullptr : ::fdopendir(listing.get());
  if (!directory) return names;
  listing.release();
  while (const dirent* entry = ::readdir(directory))
    if (wanted(entry->d_name)) names.emplace_back(entry->d_name);
  ::closedir(directory);
  return names;
}

}  // namespace machine::host
