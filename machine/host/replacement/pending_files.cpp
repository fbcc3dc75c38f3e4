#include "machine/host/replacement/pending_files.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string_view>

#include "machine/host/replacement/held_files.h"

namespace machine::host {

namespace {

constexpr const char* accessAclName = "system.posix_acl_access";
// Names a new kept file tries before it gives up: each is taken only by a
// file an earlier process of the same number left, or lost to a run that
// took the new file for a left one.
constexpr int keptFileNameAttempts = 16;

bool isCarried(std::string_view name) { return name == accessAclName || name.starts_with("user."); }

bool hasCapability(int capability) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) < 0) return false;
  return (data[capability / 32].effective >> (capability % 32)) & 1u;
}

// Whether `name` has the pattern of a named pending file: ".ENTRY.<process>-<count>".
bool isPendingEntryName(std::string_view name) {
  const std::size_t lastDot = name.rfind('.');
  if (name.size() < 2 || name[0] != '.' || lastDot == std::string_view::npos || lastDot < 2) return false;
  const std::string_view suffix = name.substr(lastDot + 1);
  const std::size_t dash = suffix.find('-');
  const auto isNumber = [](std::string_view digits) {
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return dash != std::string_view::npos && isNumber(suffix.substr(0, dash)) && isNumber(suffix.substr(dash + 1));
}

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

bool readCarriedAttributes(int fd, CarriedAttributes& attributes) {
  attributes.clear();
  std::string names;
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;  // a file system without attributes: nothing to carry
    names.resize(static_cast<std::size_t>(size));
    const ssize_t listed = ::flistxattr(fd, names.data(), names.size());
    if (listed >= 0) {
      names.resize(static_cast<std::size_t>(listed));
      break;
    }
    if (errno != ERANGE) return false;
  }
  for (std::size_t start = 0, end = 0; start < names.size(); start = end + 1) {
    end = std::min(names.find('\0', start), names.size());
    const std::string name = names.substr(start, end - start);
    if (!isCarried(name)) continue;
    std::string value;
    for (;;) {
      const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
      if (size < 0 && errno == ENODATA) break;  // removed meanwhile
      if (size < 0) return false;
      value.resize(static_cast<std::size_t>(size));
      const ssize_t read = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
      if (read >= 0) {
        value.resize(static_cast<std::size_t>(read));
        attributes.emplace_back(name, std::move(value));
        break;
      }
      if (errno != ERANGE) return false;
    }
  }
  return true;
}

bool takeOver(int fd, const struct stat& earlier, const CarriedAttributes& attributes) {
  // The owner first, while the file is open to this process alone: the
  // earlier file's owner may change that file's mode anyway, anyone else
  // gains nothing.
  struct stat status {};
  if (::fstat(fd, &status) < 0) return false;
  if ((status.st_uid != earlier.st_uid || status.st_gid != earlier.st_gid) &&
      ::fchown(fd, earlier.st_uid, earlier.st_gid) < 0)
    return false;
  bool hasAcl = false;
  for (const auto& [name, value] : attributes) {
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) < 0) return false;
    hasAcl = hasAcl || name == accessAclName;
  }
  // An ACL the directory's default gave the new file is not the earlier file's.
  if (!hasAcl && ::fremovexattr(fd, accessAclName) < 0 && errno != ENODATA && errno != ENOTSUP) return false;
  // With an ACL, the group bits are its mask: the same as the earlier file's.
  return ::fchmod(fd, earlier.st_mode & 07777 & ~(S_ISUID | S_ISGID)) == 0;
}

bool mayReplaceEntry(int directoryFd, const struct stat& earlier) {
  struct stat directory {};
  if (::fstat(directoryFd, &directory) < 0 || directory.st_dev != earlier.st_dev) return false;
  const uid_t user = ::geteuid();
  if ((directory.st_mode & S_ISVTX) && user != earlier.st_uid && user != directory.st_uid && !hasCapability(CAP_FOWNER))
    return false;
  return !refusesChange(directoryFd);
}

bool refusesChange(int fd) {
  int flags = 0;
  return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL));
}

std::string ownEntryName(int directoryFd, const std::string& entry, std::string_view suffix) {
  const long longest = ::fpathconf(directoryFd, _PC_NAME_MAX);
  const std::size_t room = longest > 0 ? static_cast<std::size_t>(longest) : std::size_t{255};
  // Cut to no less than a byte: a file system that takes fewer tells its own cause.
  const std::size_t kept = room > suffix.size() + 2 ? std::min(entry.size(), room - suffix.size() - 1) : 1;
  std::string name(1, '.');
  name.append(entry, 0, kept);
  name += suffix;
  return name;
}

std::string pendingEntryName(int directoryFd, const std::string& entry) {
  static std::atomic<unsigned> count{0};
  std::string suffix(1, '.');
  suffix += std::to_string(::getpid());
  suffix += '-';
  suffix += std::to_string(++count);
  return ownEntryName(directoryFd, entry, suffix);
}

int makeKeptFile(int directoryFd, const std::string& entry, KeptFile& file) {
  // An unnamed file needs its lock only once it has a name, and keeps it
  // from then on: where locks are refused, it goes on without one.
  file.name.clear();
  file.fd = UniqueFd(::openat(directoryFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (file.fd.get() >= 0 && isLinkable(file.fd.get())) {
    file.lock = takeLock(file.fd.get());
    if (file.lock != Lock::taken) return 0;
  }
  if (file.fd.get() < 0 && errno != EOPNOTSUPP && errno != EISDIR) return errno;
  file.fd = UniqueFd();
  for (int attempt = 0; attempt < keptFileNameAttempts; ++attempt) {
    file.name = pendingEntryName(directoryFd, entry);
    file.fd = UniqueFd(createHeld(directoryFd, file.name, file.lock));
    if (file.fd.get() >= 0) return 0;
    if (errno != EEXIST) break;
  }
  file.name.clear();
  return errno;
}

bool isLinkable(int fd) {
  struct stat opened {
  }, throughProc{};
  return ::fstat(fd, &opened) == 0 && ::stat(procPath(fd).c_str(), &throughProc) == 0 &&
         opened.st_dev == throughProc.st_dev && opened.st_ino == throughProc.st_ino;
}

int linkUnnamed(int fd, int directoryFd, const std::string& name) {
  return ::linkat(AT_FDCWD, procPath(fd).c_str(), directoryFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int linkUnderPendingName(int fd, int directoryFd, const std::string& entry, std::string& name) {
  int failed = EEXIST;
  for (int attempt = 0; attempt < keptFileNameAttempts && failed == EEXIST; ++attempt) {
    name = pendingEntryName(directoryFd, entry);
    failed = linkUnnamed(fd, directoryFd, name);
  }
  if (failed != 0) name.clear();
  return failed;
}

void removeStalePendingFiles(int directoryFd, const std::function<bool()>& stopAsked,
                             std::vector<std::string>& leftUnlocked) {
  for (const std::string& name : entryNames(directoryFd, isPendingEntryName)) {
    if (stopAsked && stopAsked()) return;
    // Removed while its lock is held, so that no run takes it up meanwhile;
    // unlinkat without AT_REMOVEDIR removes a name, never what a link points to.
    Lock lock = Lock::taken;
    if (const UniqueFd stale = openUnheld(directoryFd, name, lock); stale.get() >= 0)
      ::unlinkat(directoryFd, name.c_str(), 0);
    else if (lock == Lock::unavailable)
      leftUnlocked.push_back(name);
  }
}

}  // namespace machine::host
