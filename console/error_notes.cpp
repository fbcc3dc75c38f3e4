#include "console/error_notes.h"

#include <string>

#include "runtime/printable_text.h"

namespace console {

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
  streams_.writeError(runtime::printableText(line) + "\n");
}

void ErrorNotes::fileNote(std::string_view note) {
  streams_.writeError("encrypt: " + runtime::printableText(note) + "\n");
}

}  // namespace console
