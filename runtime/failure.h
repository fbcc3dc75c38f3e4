#pragma once
// Run-time failures. Every operation that fails raises a RunFailure through
// raiseFailure; the program's top level hands it to the error trap, or to
// the failure report when no trap may take it.

#include <cstdint>
#include <string_view>

namespace runtime {

enum class FailureKind : std::uint16_t {
  illegalFunctionCall = 5,
  overflow = 6,
  outOfMemory = 7,
  typeMismatch = 13,
  outOfStringSpace = 14,
  deviceTimeout = 24,
  deviceFault = 25,
  outOfPaper = 27,
  badFileNameOrNumber = 52,
  fileNotFound = 53,
  badFileMode = 54,
  fileAlreadyOpen = 55,
  deviceIoError = 57,
  diskFull = 61,
  inputPastEndOfFile = 62,
  badFileName = 64,
  tooManyFiles = 67,
  deviceUnavailable = 68,
  permissionDenied = 70,
  diskNotReady = 71,
  diskMediaError = 72,
  pathFileAccessError = 75,
  pathNotFound = 76,
  // Internal failures (256 and up) guard the program's own storage; no trap receives them.
  stringSpaceCorrupt = 256,
  outOfStackSpace = 257,
};

struct RunFailure {
  FailureKind kind;

  std::uint16_t code() const { return static_cast<std::uint16_t>(kind); }
  bool isOrdinary() const { return code() <= 255; }
};

// The failure's message text ("Unprintable error" for a code without one).
std::string_view failureMessage(FailureKind kind);

// Abandons the current operation and everything that called it.
[[noreturn]] void raiseFailure(FailureKind kind);

}  // namespace runtime
