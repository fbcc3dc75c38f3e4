#include "textfile/file_failures.h"

namespace textfile {

using machine::FileError;
using runtime::FailureKind;

namespace {

// The program's words for an error the system has none for. A missing file
// is always told this way: the name is a DOS name, looked for in the
// directory the program was started in.
std::string_view ownWords(FileError error) {
  switch (error) {
    case FileError::none: break;
    case FileError::fileNotFound: return "no such file in this directory";
    case FileError::pathNotFound: return "no such directory";
    case FileError::accessDenied: return "Permission denied";
    case FileError::sharingViolation: return "in use by another program";
    case FileError::writeProtected: return "the medium takes no writes";
    case FileError::tooManyOpenFiles: return "too many open files";
    case FileError::directoryFull: return "no room for another entry in the directory";
    case FileError::diskFull: return "the disk is full";
    case FileError::ioError: return "the device failed";
  }
  return {};
}

}  // namespace

std::string fileErrorReason(machine::Files& files, FileError error) {
  std::string reason = error == FileError::fileNotFound ? std::string() : files.errorText(error);
  if (reason.empty()) reason = ownWords(error);
  return reason;
}

void raiseFileFailure(machine::Files& files, FileError error, FileStep step) {
  runtime::raiseFailure(failureFor(error, step), {{}, fileErrorReason(files, error)});
}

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
