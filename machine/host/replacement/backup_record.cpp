/*
 * Gathers a file's identity from its open descriptor and stores two of them, with an entry name,
 * as text in one extended attribute. Writing and reading must agree on the layout: the mark, the
 * line of the original file, the line of the backup, then the entry name. Reading consumes the
 * text from the front and gives no record at the first part that does not fit.
 */
#include "machine/host/replacement/backup_record.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <charconv>
#include <string_view>

namespace machine::host {

namespace {

constexpr const char* recordAttribute = "user.encrypt.backup-of";
constexpr std::string_view recordMark = "backup-of 1\n";
constexpr std::size_t longestRecordBytes = 4096;

// "INODE GENERATION BORN\n", each missing value as "-".
std::string identityLine(const FileIdentity& identity) {
  std::string line = std::to_string(identity.inode);
  const auto addValue = [&line](const auto& value) {
    line += ' ';
    line += value ? std::to_string(*value) : "-";
  };
  addValue(identity.generation);
  addValue(identity.bornNs);
  line += '\n';
  return line;
}

// Takes a number and the `end` character after it off the front of `text`: with ' ' as `end`, "12
// 7 -\n" gives 12 and leaves "7 -\n". On failure `text` is unchanged.
template <class Number>
bool readNumber(std::string_view& text, Number& number, char end) {
  const auto [after, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || after == text.data() + text.size() || *after != end) return false;
  text.remove_prefix(static_cast<std::size_t>(after - text.data()) + 1);
  return true;
}

template <class Number>
bool readOptional(std::string_view& text, std::optional<Number>& number, char end) {
  // Both characters are tested because a birth time before 1970 is negative: "-\n" is a missing
  // value, "-5\n" is the number -5.
  if (text.size() >= 2 && text[0] == '-' && text[1] == end) {
    text.remove_prefix(2);
    number.reset();
    return true;
  }
  Number value{};
  if (!readNumber(text, value, end)) return false;
  number = value;
  return true;
}

bool readIdentity(std::string_view& text, FileIdentity& identity) {
  return readNumber(text, identity.inode, ' ') && readOptional(text, identity.generation, ' ') &&
         readOptional(text, identity.bornNs, '\n');
}

}  // namespace

std::optional<FileIdentity> identityOf(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) < 0) return std::nullopt;
  FileIdentity identity;
  identity.inode = status.st_ino;
  int generation = 0;
  // A refused ioctl leaves the generation empty instead of failing the whole identity; the birth
  // time below is treated alike.
  if (::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0) identity.generation = static_cast<std::uint32_t>(generation);
  struct statx extended {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &extended) == 0 && (extended.stx_mask & STATX_BTIME))
    identity.bornNs = extended.stx_btime.tv_sec * 1'000'000'000 + extended.stx_btime.tv_nsec;
  return identity;
}

int writeBackupRecord(int backupFd, const BackupRecord& record) {
  const std::string value =
      std::string(recordMark) + identityLine(record.file) + identityLine(record.backup) + record.entry;
  // XATTR_CREATE refuses with EEXIST when the file already carries a record, so an existing one is
  // never overwritten.
  return ::fsetxattr(backupFd, recordAttribute, value.data(), value.size(), XATTR_CREATE) == 0 ? 0 : errno;
}

std::optional<BackupRecord> readBackupRecord(int backupFd) {
  std::string value(longestRecordBytes, '\0');
  const ssize_t size = ::fgetxattr(backupFd, recordAttribute, value.data(), value.size());
  // Also taken when the attribute is longer than the buffer, which fails with ERANGE.
  if (size < 0) return std::nullopt;
  std::string_view text(value.data(), static_cast<std::size_t>(size));
  if (!text.starts_with(recordMark)) return std::nullopt;
  text.remove_prefix(recordMark.size());
  BackupRecord record;
  if (!readIdentity(text, record.file) || !readIdentity(text, record.backup)) return std::nullopt;
  // The name comes last and has no terminator, so it may itself hold blanks or newlines.
  record.entry = text;
  return record;
}

}  // namespace machine::host
