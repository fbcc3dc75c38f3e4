#include "console/error_notes.h"

#include <string>

namespace console {

namespace {

// Names come from the command line and may hold any byte: on standard error
// (a terminal, often) each byte outside printable ASCII stands as \xHH, so
// that no control sequence reaches the terminal.
std::string printable(std::string_view text) {
  static constexpr char hexDigits[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= ' ' && byte <= '~') {
      shown += c;
    } else {
      shown += "\\x";
      shown += hexDigits[byte >> 4];
      shown += hexDigits[byte & 0xF];
    }
  }
  return shown;
}

}  // namespace

void ErrorNotes::beforeKeyWait() {
  if (keyWaitNoted_ || !keyboard_.hasKeyboard() || streams_.outputIsConsole() || !streams_.errorIsConsole()) return;
  keyWaitNoted_ = true;
  streams_.writeError("encrypt: press a key to go on (the screen's text goes to standard output)\n");
}

void ErrorNotes::failureCause(const runtime::RunFailure& failure) {
  const runtime::FailureCause& cause = failure.cause;
  std::string line = "encrypt: ";
  if (!cause.subject.empty()) line += cause.subject + ": ";
  if (cause.line != 0) {
    line += "line " + std::to_string(cause.line);
    if (cause.column != 0) line += ", column " + std::to_string(cause.column);
    line += ": ";
  }
  line += cause.reason.empty() ? std::string(runtime::failureMessage(failure.kind)) : cause.reason;
  streams_.writeError(printable(line) + "\n");
}

}  // namespace console
