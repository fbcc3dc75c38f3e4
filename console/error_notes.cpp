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
  // Names come from the command line and may hold any byte.
  streams_.writeError(runtime::printableText("encrypt: " + runtime::causeText(failure)) + "\n");
}

void ErrorNotes::fileNote(std::string_view note) {
  streams_.writeError("encrypt: " + runtime::printableText(note) + "\n");
}

}  // namespace console
