#pragma once
// The program's own lines on standard error, in the form of the system's
// tools ("encrypt: ..."), beside what the PC showed: the screen and
// standard output stay exactly the PC's.

#include "console/keyboard.h"
#include "machine/machine.h"
#include "runtime/failure.h"

namespace console {

class ErrorNotes {
 public:
  ErrorNotes(machine::StandardStreams& streams, Keyboard& keyboard) : streams_(streams), keyboard_(keyboard) {}

  // Before a wait that only a key can end. When the keys come from a
  // terminal but the screen's text goes elsewhere, nobody sees what the
  // program waits for: the first such wait says so on standard error, when
  // that is a terminal.
  void beforeKeyWait();

  // What really made `failure` happen, once the program has given the
  // terminal back: "encrypt: NAME.EXT: line 12, column 30: why".
  void failureCause(const runtime::RunFailure& failure);

  // A line the file services left for the user (Files::takeNotes), at the end too.
  void fileNote(std::string_view note);

 private:
  machine::StandardStreams& streams_;
  Keyboard& keyboard_;
  bool keyWaitNoted_ = false;
};

}  // namespace console
