/*
 * Puts failures into words and throws them. A failure travels as a RunFailure holding its kind and
 * a cause that may be partly empty. The text is built only when asked for, so callers can still
 * add to the cause on the way up.
 */
#include "runtime/failure.h"

#include <utility>

namespace runtime {

// The views point at string literals, so they stay valid for the whole run.
std::string_view failureMessage(FailureKind kind) {
  switch (kind) {
    case FailureKind::illegalFunctionCall: return "Illegal function call";
    case FailureKind::overflow: return "Overflow";
    case FailureKind::outOfMemory: return "Out of memory";
    case FailureKind::typeMismatch: return "Type mismatch";
    case FailureKind::outOfStringSpace: return "Out of string space";
    case FailureKind::deviceTimeout: return "Device timeout";
    case FailureKind::deviceFault: return "Device fault";
    case FailureKind::outOfPaper: return "Out of paper";
    case FailureKind::badFileNameOrNumber: return "Bad file name or number";
    case FailureKind::fileNotFound: return "File not found";
    case FailureKind::badFileMode: return "Bad file mode";
    case FailureKind::fileAlreadyOpen: return "File already open";
    case FailureKind::deviceIoError: return "Device I/O error";
    case FailureKind::diskFull: return "Disk full";
    case FailureKind::inputPastEndOfFile: return "Input past end of file";
    case FailureKind::badFileName: return "Bad file name";
    case FailureKind::tooManyFiles: return "Too many files";
    case FailureKind::deviceUnavailable: return "Device unavailable";
    case FailureKind::permissionDenied: return "Permission denied";
    case FailureKind::diskNotReady: return "Disk not ready";
    case FailureKind::diskMediaError: return "Disk-media error";
    case FailureKind::pathFileAccessError: return "Path/File access error";
    case FailureKind::pathNotFound: return "Path not found";
    case FailureKind::stringSpaceCorrupt: return "String space corrupt";
    case FailureKind::outOfStackSpace: return "Out of stack space";
  }
  // Reached only by a value that is no enumerator, such as one cast from a number; a new kind
  // needs its case above.
  return "Unprintable error";
}

std::string causeText(const FailureCause& cause, FailureKind kind) {
  std::string text;
  if (!cause.subject.empty()) text += cause.subject + ": ";
  if (cause.line != 0) {
    text += "line " + std::to_string(cause.line);
    // A column counts only within a line; without a line it is dropped.
    if (cause.column != 0) text += ", column " + std::to_string(cause.column);
    text += ": ";
  }
  return text + (cause.reason.empty() ? std::string(failureMessage(kind)) : cause.reason);
}

// Thrown by value and caught by reference in aboutSubject, whose rethrow passes on the same object
// with the subject it filled in.
void raiseFailure(FailureKind kind) { throw RunFailure{kind}; }

void raiseFailure(FailureKind kind, FailureCause cause) { throw RunFailure{kind, std::move(cause)}; }

}  // namespace runtime
