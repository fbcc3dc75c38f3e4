/*
 * Turns errno values into DOS file errors and remembers the last one taken, so that errorTextFor
 * can later explain it in words. The query must come from the thread that met the error, before
 * another is recorded there.
 */
#include "machine/host/files/file_errors.h"

#include <cerrno>
#include <cstring>

namespace machine::host {

namespace {

constexpr int notARegularFileNumber = -1;  // no error number of the system's

// Per thread: the batch program's workers each meet errors of their own.
thread_local int lastErrorNumber = 0;
thread_local FileError lastErrorTaken = FileError::none;
thread_local bool lastWasRestore = false;

FileError mapped(int error, bool lastComponent) {
  switch (error) {
    case ENOENT: return lastComponent ? FileError::fileNotFound : FileError::pathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return FileError::pathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:  // a symbolic link: never followed
    case EEXIST:
    case ENXIO: return FileError::accessDenied;
    case ETXTBSY:
    case EBUSY: return FileError::sharingViolation;
    case EROFS: return FileError::writeProtected;
    case EMFILE:
    case ENFILE: return FileError::tooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return FileError::diskFull;
    default: return FileError::ioError;
  }
}

}  // namespace

FileError fileErrorFromErrno(int error, bool lastComponent) {
  lastWasRestore = false;
  lastErrorNumber = error;
  lastErrorTaken = mapped(error, lastComponent);
  return lastErrorTaken;
}

std::string errorTextFor(FileError error) {
  // After EACCES and then ENOENT on a file, asking about accessDenied gives nothing, since
  // fileNotFound was taken last. Two numbers mapped to one error are not told apart: the later
  // one's words are given.
  if (lastErrorNumber == 0 || error != lastErrorTaken) return {};
  if (lastErrorNumber == ELOOP) return "a symbolic link, which is never followed";
  if (lastErrorNumber == notARegularFileNumber) return "not a regular file";
  if (lastWasRestore)
    return std::string("the earlier text of an unfinished commit in its directory could not be put back: ") +
           std::strerror(lastErrorNumber);
  return std::strerror(lastErrorNumber);
}

FileError notARegularFile() {
  lastWasRestore = false;
  lastErrorNumber = notARegularFileNumber;
  lastErrorTaken = FileError::accessDenied;
  return lastErrorTaken;
}

FileError unfinishedRestore(int error) {
  // This call clears lastWasRestore, so the flag can only be set after it.
  const FileError mappedError = fileErrorFromErrno(error, true);
  lastWasRestore = true;
  return mappedError;
}

void forgetErrorNumber() {
  // lastWasRestore may stay set: with the number at 0, errorTextFor returns before reading it.
  lastErrorNumber = 0;
  lastErrorTaken = FileError::none;
}

}  // namespace machine::host
