#include "machine/host/replacement/in_place_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "machine/host/life/unique_fd.h"
#include "machine/host/replacement/backup_record.h"
#include "machine/host/replacement/held_files.h"
#include "machine/host/replacement/pending_files.h"

namespace machine::host {

namespace {

// Between chunks a stop request is looked at: about a millisecond of copying each.
constexpr off_t chunkBytes = off_t{1} << 20;
constexpr std::size_t bufferBytes = 64 * 1024;
constexpr std::string_view backupMark = ".earlier-";

int copyThroughBuffer(int from, int to, off_t offset, off_t end) {
  std::vector<char> block(bufferBytes);
  while (offset < end) {
    const ssize_t count =
        ::pread(from, block.data(), static_cast<std::size_t>(std::min<off_t>(end - offset, bufferBytes)), offset);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return count < 0 ? errno : EIO;
    for (ssize_t stored = 0; stored < count;) {
      const ssize_t written =
          ::pwrite(to, block.data() + stored, static_cast<std::size_t>(count - stored), offset + stored);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return written < 0 ? errno : ENOSPC;
      stored += written;
    }
    offset += count;
  }
  return 0;
}

// Copies bytes [offset, offset + length) of `from` to the same place in
// `to`, inside the kernel where it can; 0 or the errno.
int copySpan(int from, int to, off_t offset, off_t length) {
  off_t fromOffset = offset;
  off_t toOffset = offset;
  const off_t end = offset + length;
  while (toOffset < end) {
    const ssize_t copied =
        ::copy_file_range(from, &fromOffset, to, &toOffset, static_cast<std::size_t>(end - toOffset), 0);
    if (copied > 0) continue;
    if (copied == 0) return EIO;  // the source is shorter than it was
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS) {
      const int failed = copyThroughBuffer(from, to, toOffset, end);
      if (failed != 0) return failed;
      break;
    }
    return errno;
  }
  // The copied span starts for the disk now, so that the sync at the end has little left to wait for.
  ::sync_file_range(to, offset, length, SYNC_FILE_RANGE_WRITE);
  return 0;
}

// The same a chunk at a time, `advanced` told of each; EINTR when `stop` asks before a chunk.
template <class Stop, class Advanced>
int copyInChunks(int from, int to, off_t offset, off_t length, const Stop& stop, const Advanced& advanced) {
  for (const off_t end = offset + length; offset < end;) {
    if (stop()) return EINTR;
    const off_t chunk = std::min(chunkBytes, end - offset);
    advanced(offset + chunk);  // before the copy: a failed copy may have changed part of it
    if (const int failed = copySpan(from, to, offset, chunk); failed != 0) return failed;
    offset += chunk;
  }
  return 0;
}

// Zeros into the holes of [0, end) of `fd`: the text stays the same, and
// every block of it then exists.
int fillHoles(int fd, off_t end) {
  static const std::vector<char> zeros(bufferBytes);
  for (off_t at = 0; at < end;) {
    const off_t hole = ::lseek(fd, at, SEEK_HOLE);
    if (hole < 0 || hole >= end) return hole < 0 && errno != ENXIO ? errno : 0;
    off_t data = ::lseek(fd, hole, SEEK_DATA);
    if (data < 0 && errno != ENXIO) return errno;
    data = data < 0 ? end : std::min(data, end);
    for (at = hole; at < data;) {
      const auto count = static_cast<std::size_t>(std::min<off_t>(data - at, bufferBytes));
      const ssize_t written = ::pwrite(fd, zeros.data(), count, at);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return written < 0 ? errno : ENOSPC;
      at += written;
    }
  }
  return 0;
}

std::string backupName(int directoryFd, const std::string& entry, ino_t inode) {
  return ownEntryName(directoryFd, entry, std::string(backupMark) + std::to_string(inode));
}

// Whether `name` has the pattern of a backup's name: ".ENTRY.earlier-<inode>".
bool isBackupName(std::string_view name) {
  const std::size_t mark = name.rfind(backupMark);
  if (name.size() < 2 || name[0] != '.' || mark == std::string_view::npos || mark < 2) return false;
  const std::string_view digits = name.substr(mark + backupMark.size());
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// Puts the time the earlier text was last modified back on `fd`.
void setModified(int fd, const timespec& modified) {
  const timespec times[2] = {{0, UTIME_OMIT}, modified};
  ::futimens(fd, times);
}

class InPlaceCommit {
 public:
  InPlaceCommit(const EarlierFile& earlier, int pendingFd, const struct stat& before, off_t newSizeBytes,
                const std::function<bool()>& stopAsked)
      : earlier_(earlier),
        pendingFd_(pendingFd),
        before_(before),
        oldSize_(before.st_size),
        newSize_(newSizeBytes),
        stopAsked_(stopAsked) {}

  int run() {
    if (const int failed = makeBackup(); failed != 0) {
      removeBackup();
      return failed;
    }
    int failed = reserve();
    if (failed == 0 && newSize_ < oldSize_) {
      // Cut first: what an append-only file refuses is met before a byte is overwritten.
      cut_ = true;
      if (::ftruncate(earlier_.fd, newSize_) < 0) failed = errno;
    }
    if (failed == 0) failed = overwrite();
    if (failed == 0 && ::fsync(earlier_.fd) < 0) failed = errno;
    if (failed != 0) {
      // Where even that is refused, the backup stays for a later run to put back.
      if (putBack() == 0) removeBackup();
      return failed;
    }
    keepSetIdBits();
    removeBackup();
    return 0;
  }

 private:
  bool stopNow() const { return !finishing_ && stopAsked_ && stopAsked_(); }

  // The earlier text, synced, under its backup name: unnamed until it is
  // whole, then linked (or renamed) in, and the directory synced.
  int makeBackup() {
    // A named pending file meanwhile: one left by a killed run is stale like any other.
    KeptFile kept;
    if (const int failed = makeKeptFile(earlier_.directoryFd, earlier_.entry, kept); failed != 0) return failed;
    backupEntry_ = std::move(kept.name);
    backup_ = std::move(kept.fd);
    const int fd = backup_.get();
    const bool recorded = writeRecord();
    if (const int failed = copyInChunks(
            earlier_.fd, fd, 0, oldSize_, [this] { return stopNow(); }, [](off_t) {});
        failed != 0)
      return failed;
    setModified(fd, before_.st_mtim);
    if (::fsync(fd) < 0) return errno;
    // Names in an append-only directory cannot be removed again, and a
    // backup without its record would never be trusted: there the backup
    // serves a failure and a stop request, unnamed (or under its pending name).
    if (!recorded || refusesChange(earlier_.directoryFd)) return 0;
    const std::string name = backupName(earlier_.directoryFd, earlier_.entry, before_.st_ino);
    const int failed = backupEntry_.empty() ? linkUnnamed(fd, earlier_.directoryFd, name) : renameFresh(name);
    // A backup under that name is another run's, committing into this file now.
    if (failed != 0) return failed == EEXIST ? EBUSY : failed;
    backupEntry_ = name;
    return ::fsync(earlier_.directoryFd) < 0 ? errno : 0;
  }

  // The record a later run trusts the backup by (backup_record.h): only
  // where the file system tells the earlier file from a later one of the
  // same inode number, and keeps the attribute.
  bool writeRecord() {
    const std::optional<FileIdentity> file = identityOf(earlier_.fd);
    const std::optional<FileIdentity> backup = identityOf(backup_.get());
    return file && backup && file->tellsApart() && backup->tellsApart() &&
           writeBackupRecord(backup_.get(), {earlier_.entry, *file, *backup}) == 0;
  }

  int renameFresh(const std::string& name) {
    if (::renameat2(earlier_.directoryFd, backupEntry_.c_str(), earlier_.directoryFd, name.c_str(), RENAME_NOREPLACE) ==
        0)
      return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    struct stat taken {};
    if (::fstatat(earlier_.directoryFd, name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(earlier_.directoryFd, backupEntry_.c_str(), earlier_.directoryFd, name.c_str()) == 0 ? 0 : errno;
  }

  void removeBackup() {
    if (backupEntry_.empty()) return;
    ::unlinkat(earlier_.directoryFd, backupEntry_.c_str(), 0);
    ::fsync(earlier_.directoryFd);
    backupEntry_.clear();
  }

  // Room for the new text in the earlier file, so that the overwrite never
  // meets a full disk: allocated, or on a file system that cannot allocate,
  // made to exist by writing.
  int reserve() {
    if (newSize_ == 0 || ::fallocate(earlier_.fd, FALLOC_FL_KEEP_SIZE, 0, newSize_) == 0) return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    if (const int failed = fillHoles(earlier_.fd, std::min(oldSize_, newSize_)); failed != 0) return failed;
    if (newSize_ <= oldSize_) return 0;
    // The new end goes in first: it overwrites nothing.
    extended_ = true;
    return copyInChunks(
        pendingFd_, earlier_.fd, oldSize_, newSize_ - oldSize_, [this] { return stopNow(); }, [](off_t) {});
  }

  // The new text over the earlier one, a chunk at a time. A stop request
  // ends it the shorter way: the earlier text is put back while less is
  // written than is left to write, otherwise the rest is written.
  int overwrite() {
    const off_t end = extended_ ? oldSize_ : newSize_;
    const auto stop = [&] {
      if (!stopNow()) return false;
      const off_t left = end - changedEnd_;
      const off_t toPutBack = changedEnd_ + (cut_ ? oldSize_ - newSize_ : 0) + (extended_ ? newSize_ - oldSize_ : 0);
      finishing_ = left <= toPutBack;
      return !finishing_;
    };
    return copyInChunks(pendingFd_, earlier_.fd, 0, end, stop, [this](off_t changedEnd) { changedEnd_ = changedEnd; });
  }

  // The earlier text back in the file, whole and synced.
  int putBack() {
    int failed = copySpan(backup_.get(), earlier_.fd, 0, std::min(changedEnd_, oldSize_));
    if (failed == 0 && cut_) failed = copySpan(backup_.get(), earlier_.fd, newSize_, oldSize_ - newSize_);
    // Not cut where it has its length already: an append-only file refuses any cut.
    struct stat now {};
    if (failed == 0 && ::fstat(earlier_.fd, &now) < 0) failed = errno;
    if (failed == 0 && now.st_size != oldSize_ && ::ftruncate(earlier_.fd, oldSize_) < 0) failed = errno;
    if (failed == 0 && ::fsync(earlier_.fd) < 0) failed = errno;
    if (failed == 0) setModified(earlier_.fd, before_.st_mtim);
    return failed;
  }

  // The host drops set-id bits when someone without the privilege to keep
  // them writes; only the owner puts them back, never anyone else.
  void keepSetIdBits() {
    struct stat now {};
    if (::fstat(earlier_.fd, &now) == 0 && (now.st_mode & 07777) != earlier_.mode && now.st_uid == ::geteuid())
      ::fchmod(earlier_.fd, earlier_.mode);
  }

  const EarlierFile& earlier_;
  const int pendingFd_;
  const struct stat before_;
  const off_t oldSize_;
  const off_t newSize_;
  const std::function<bool()>& stopAsked_;
  UniqueFd backup_;
  std::string backupEntry_;  // the backup's name in the directory; empty while it has none
  bool extended_ = false;    // the new end was written beyond the earlier end
  bool cut_ = false;         // the file was cut to the new length
  bool finishing_ = false;   // past the half: stop requests wait for the end
  off_t changedEnd_ = 0;     // the overwrite may have changed bytes up to here
};

}  // namespace

int commitInPlace(const EarlierFile& earlier, int pendingFd, const std::function<bool()>& stopAsked) {
  struct stat before {
  }, pending{};
  if (::fstat(earlier.fd, &before) < 0 || ::fstat(pendingFd, &pending) < 0) return errno;
  // Made append-only or immutable since the open: nothing is tried.
  if (refusesChange(earlier.fd)) return EPERM;
  return InPlaceCommit(earlier, pendingFd, before, pending.st_size, stopAsked).run();
}

namespace {

// One backup found in a directory, put back only when it shows that a run
// of this user made it of the very file under the name it records.
class FoundBackup {
 public:
  FoundBackup(int directoryFd, const std::string& name, const std::function<bool()>& stopAsked)
      : directoryFd_(directoryFd), name_(name), stopAsked_(stopAsked) {}

  // 0 when it was put back or is left as it may be; otherwise the errno that
  // kept it from being put back (EINTR for a stop request). `why` says why a
  // backup is left alone, where it is not to be trusted.
  int restore(std::string& why) {
    struct stat named {};
    if (::fstatat(directoryFd_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) < 0) return 0;  // gone meanwhile
    if (!S_ISREG(named.st_mode) || named.st_uid != ::geteuid()) {
      why = "not a file of this user";
      return 0;
    }
    const UniqueFd backup(
        ::openat(directoryFd_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat kept {};
    if (backup.get() < 0 || ::fstat(backup.get(), &kept) < 0 || kept.st_ino != named.st_ino ||
        kept.st_dev != named.st_dev)
      return 0;  // swapped meanwhile: looked at again by the next run
    const Lock lock = takeLock(backup.get());
    if (lock == Lock::taken) return 0;  // its run still commits
    if (lock == Lock::unavailable) {
      why = "this file system gives no locks, so whether its run still commits cannot be told";
      return 0;
    }
    const std::optional<BackupRecord> record = readBackupRecord(backup.get());
    const std::optional<FileIdentity> itself = identityOf(backup.get());
    // One link, readable and writable by this user alone, and the record of its maker on it.
    if (kept.st_nlink != 1 || (kept.st_mode & 07777) != 0600 || !record || !itself || record->backup != *itself ||
        !isEntryName(record->entry)) {
      why = "not a backup that a run of this user made here";
      return 0;
    }
    struct stat target {};
    if (::fstatat(directoryFd_, record->entry.c_str(), &target, AT_SYMLINK_NOFOLLOW) < 0 || !S_ISREG(target.st_mode) ||
        target.st_dev != kept.st_dev || target.st_ino != record->file.inode) {
      why = record->entry + " is no longer the file it was made of";
      return 0;
    }
    const UniqueFd file(
        ::openat(directoryFd_, record->entry.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) return errno;
    const std::optional<FileIdentity> now = identityOf(file.get());
    struct stat opened {};
    if (::fstat(file.get(), &opened) < 0 || opened.st_dev != target.st_dev || !now || *now != record->file) {
      why = record->entry + " is no longer the file it was made of";
      return 0;
    }
    // The room first, where the file system can allocate: a disk without it fails before a byte is written.
    if (kept.st_size > 0 && ::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, kept.st_size) < 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
      return errno;
    // The earlier text back, a chunk at a time: a stop request leaves the backup whole for the next run.
    if (const int failed = copyInChunks(
            backup.get(), file.get(), 0, kept.st_size, [this] { return stopAsked_ && stopAsked_(); }, [](off_t) {});
        failed != 0)
      return failed;
    if (::ftruncate(file.get(), kept.st_size) < 0 || ::fsync(file.get()) < 0) return errno;
    setModified(file.get(), kept.st_mtim);
    ::unlinkat(directoryFd_, name_.c_str(), 0);
    ::fsync(directoryFd_);
    return 0;
  }

 private:
  static bool isEntryName(const std::string& entry) {
    return !entry.empty() && entry != "." && entry != ".." && entry.find('/') == std::string::npos &&
           entry.find('\0') == std::string::npos;
  }

  const int directoryFd_;
  const std::string& name_;
  const std::function<bool()>& stopAsked_;
};

}  // namespace

int restoreUnfinishedCommits(int directoryFd, const std::function<bool()>& stopAsked,
                             std::vector<std::string>& leftAlone) {
  for (const std::string& name : entryNames(directoryFd, isBackupName)) {
    std::string why;
    if (const int failed = FoundBackup(directoryFd, name, stopAsked).restore(why); failed != 0) return failed;
    if (!why.empty()) leftAlone.push_back(name + ": a backup left alone, never used: " + why);
  }
  return 0;
}

}  // namespace machine::host
