#include "console/error_notes.h"

namespace console {

void ErrorNotes::beforeKeyWait() {
  if (keyWaitNoted_ || !keyboard_.hasKeyboard() || streams_.outputIsConsole() || !streams_.errorIsConsole()) return;
  keyWaitNoted_ = true;
  streams_.writeError("encrypt: press a key to go on (the screen's text goes to standard output)\n");
}

}  // namespace console
