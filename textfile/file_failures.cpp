#include "textfile/file_failures.h"

namespace textfile {

using runtime::FailureKind;
using machine::FileError;

FailureKind failureFor(FileError error, FileStep step) {
  // The system's critical-error path, the same whatever call met it.
  switch (error) {
    case FileError::sharingViolation:
    case FileError::writeProtected: return FailureKind::permissionDenied;
    case FileError::ioError: return FailureKind::deviceIoError;
    default: break;
  }
  switch (step) {
    case FileStep::transferring:
      return error == FileError::diskFull ? FailureKind::diskFull : FailureKind::pathFileAccessError;
    case FileStep::openingForReading:
      if (error == FileError::pathNotFound) return FailureKind::pathNotFound;
      if (error == FileError::accessDenied) return FailureKind::pathFileAccessError;
      return FailureKind::fileNotFound;
    case FileStep::openingForWriting:
      if (error == FileError::pathNotFound) return FailureKind::pathNotFound;
      [[fallthrough]];
    case FileStep::reopening:
    case FileStep::creating:
      if (error == FileError::accessDenied) return FailureKind::pathFileAccessError;
      if (error == FileError::fileNotFound) return FailureKind::fileNotFound;
      return FailureKind::tooManyFiles;
  }
  return FailureKind::fileNotFound;
}

}  // namespace textfile
