/*
 * Sorts errno values into the few DOS file errors with one stateless switch, where only ENOENT
 * depends on the caller's flag.
 */
#include "machine/host/file_errors.h"

#include <cerrno>

namespace machine::host {

FileError fileErrorFromErrno(int error, bool lastComponent) {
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
    // Any number without a case ends here, EIO and even 0 included, so call this only after a
    // failure.
    default: return FileError::ioError;
  }
}

}  // namespace machine::host
