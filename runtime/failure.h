#pragma once
// Run-time failures. Every operation that fails raises a RunFailure through
// raiseFailure; the program's top level hands it to the error trap, or to
// the failure report when no trap may take it.

#include <cstddef>
#include <cstdint>
#include <string>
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

// What really went wrong, which the PC's message never told: said on
// standard error once the program has given the terminal back. Filled where
// the failure is raised, and by the callers on its way up, each adding what
// it knows and the raiser did not.
struct FailureCause {
  std::string subject;     // what it is about: a file's DOS name, the password (as stars); empty for none
  std::string reason;      // "Permission denied", "no such file in this directory"; empty when not known
  std::size_t line = 0;    // the line of the file, counted from 1; 0 for none
  std::size_t column = 0;  // the character's position in that line; 0 for none
};

struct RunFailure {
  FailureKind kind;
  FailureCause cause{};

  std::uint16_t code() const { return static_cast<std::uint16_t>(kind); }
  bool isOrdinary() const { return code() <= 255; }
};

// The reasons both programs give for what their line rules and cipher refuse.
namespace reasons {
inline constexpr std::string_view emptyFile = "the file is empty";
inline constexpr std::string_view lineTooLong = "a line longer than 32766 characters";
inline constexpr std::string_view cannotEncrypt = "a character this key cannot encrypt";
inline constexpr std::string_view cannotDecrypt = "a character this key cannot decrypt (wrong password?)";
}  // namespace reasons

// The cause in words, as both programs tell it: "MEMOS.ZEC: line 12, column
// 30: why"; the failure's message where the cause has no reason.
std::string causeText(const FailureCause& cause, FailureKind kind);
inline std::string causeText(const RunFailure& failure) { return causeText(failure.cause, failure.kind); }

// The failure's message text ("Unprintable error" for a code without one).
std::string_view failureMessage(FailureKind kind);

// Abandons the current operation and everything that called it.
[[noreturn]] void raiseFailure(FailureKind kind);
[[noreturn]] void raiseFailure(FailureKind kind, FailureCause cause);

// Runs `action`; a failure it raises gets `subject` where it has none yet.
template <class Action>
decltype(auto) aboutSubject(std::string_view subject, Action&& action) {
  try {
    return action();
  } catch (RunFailure& failure) {
    if (failure.cause.subject.empty()) failure.cause.subject = subject;
    throw;
  }
}

}  // namespace runtime
