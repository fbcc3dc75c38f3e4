#include "console/keyboard_watch.h"

namespace console {

bool KeyboardWatch::check() {
  keyboard_.pump();
  Keyboard::WatchState& watch = keyboard_.watch();
  bool stoodStill = false;
  for (;;) {
    if (watch.echoRequested) {
      watch.echoRequested = false;
      console_.setPrinterEcho(!console_.printerEcho());
    } else if (watch.pauseRequested) {
      watch.pauseRequested = false;
      watch.paused = !watch.paused;
    } else if (watch.breakRequested) {
      watch.breakRequested = false;
      watch.paused = false;
      breakStop();
    } else if (watch.paused) {
      // Standing still: the tones already queued play out meanwhile.
      stoodStill = true;
      display_.present();
      keyboard_.sleepUntil(machine::Input::noDeadlineNs);
    } else {
      return stoodStill;
    }
  }
}

void KeyboardWatch::breakStop() {
  keyboard_.clearBuffer();
  systemOutput_.write("*Break*");
  end_.endProgram(EndStep::hitAnyKey);
}

}  // namespace console
