/*
 * Resolves a path to an open directory, the entry matched there and the name a new entry would
 * get. A DOS path is walked one component at a time, each directory opened relative to the one
 * before and listed for a match; a host path is split at its last slash and the kernel follows the
 * rest. The error has to be looked at before the entry: an empty entry without an error means that
 * nothing of that name exists yet.
 */
#include "machine/host/files/path_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "machine/dos_names.h"
#include "machine/host/files/file_errors.h"

namespace machine::host {

namespace {

// The entry of `directoryFd` seen under `key`: the one named exactly as
// DOS writes the key, else the first of the others in byte order.
std::string findEntry(int directoryFd, const std::string& key, FileError& error) {
  // Opened anew because a duplicate of the descriptor would share its read position, and a second
  // listing could then start at the end.
  UniqueFd listing(::openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* directory = listing.get() < 0 ? nullptr : ::fdopendir(listing.get());
  if (!directory) {
    error = fileErrorFromErrno(errno, false);
    return {};
  }
  // The stream owns the descriptor from here and closedir closes it; keeping it in the UniqueFd as
  // well would close it twice.
  listing.release();
  const std::string exact = entryName(key);
  std::string found;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (hostEntryKey(name) != key) continue;
    if (name == exact) {
      found = exact;
      break;
    }
    // Makes the choice independent of the listing order: of "readme.txt" and "Readme.txt" the
    // second wins, as 'R' (0x52) sorts before 'r' (0x72).
    if (found.empty() || name < found) found = name;
  }
  ::closedir(directory);
  return found;
}

bool isSymbolicLink(int directoryFd, const std::string& name) {
  struct stat status {};
  return ::fstatat(directoryFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

FileError refuseIfNotRegular(int directoryFd, const std::string& name) {
  struct stat status {};
  if (::fstatat(directoryFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) < 0) return fileErrorFromErrno(errno, true);
  if (S_ISLNK(status.st_mode)) return fileErrorFromErrno(ELOOP, true);  // never followed
  return S_ISREG(status.st_mode) ? FileError::none : notARegularFile();
}

Location locate(int rootFd, std::string_view dosPath) {
  Location location;
  const auto parts = splitDosPath(dosPath);
  if (!parts || (parts->drive != 'C' && parts->drive != 'c') || rootFd < 0) {
    location.error = FileError::pathNotFound;
    return location;
  }
  // The walk replaces and closes its directory at each step, so it starts from a duplicate and
  // leaves rootFd open.
  location.directory = UniqueFd(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
  if (location.directory.get() < 0) {
    location.error = fileErrorFromErrno(errno, false);
    return location;
  }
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
      // A link opened with both O_DIRECTORY and O_NOFOLLOW may fail as ENOTDIR, so the link is
      // looked for to report it as one.
      location.error = fileErrorFromErrno(isSymbolicLink(location.directory.get(), name) ? ELOOP : errno, false);
      return location;
    }
    location.directory = std::move(next);
  }
  const std::string_view last = parts->components.back();
  const auto key = dosEntryKey(last);
  if (!key) {
    location.error = last.empty() ? FileError::pathNotFound : FileError::fileNotFound;
    return location;
  }
  location.entry = findEntry(location.directory.get(), *key, location.error);
  location.newName = entryName(*key);
  return location;
}

Location locateHostPath(int rootFd, const std::string& hostPath) {
  Location location;
  const std::size_t slash = hostPath.rfind('/');
  // "out/a.txt" gives "out" and "a.txt", "/a.txt" gives "/", and "a.txt" gives ".".
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
  const std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    location.error = notARegularFile();  // a directory, not a file
    return location;
  }
  location.directory = UniqueFd(::openat(rootFd, directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (location.directory.get() < 0) {
    location.error = fileErrorFromErrno(errno, false);
    return location;
  }
  struct stat status {};
  // ENOENT is no error here: the entry stays empty and newName can still be created.
  if (::fstatat(location.directory.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
    location.entry = name;
  else if (errno != ENOENT)
    location.error = fileErrorFromErrno(errno, true);
  location.newName = name;
  return location;
}

}  // namespace machine::host
