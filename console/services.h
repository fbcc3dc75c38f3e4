#pragma once
// The console services of one program start, set up in their start order
// and wired to one machine.

#include "console/command_service.h"
#include "console/error_notes.h"
#include "console/key_reader.h"
#include "console/keyboard.h"
#include "console/keyboard_watch.h"
#include "console/program_end.h"
#include "console/system_output.h"
#include "console/text_console.h"
#include "console/timeline.h"
#include "console/tone_service.h"
#include "console/waits.h"
#include "machine/machine.h"

namespace console {

struct Services {
  explicit Services(machine::Machine& theMachine)
      : machine(theMachine),
        timeline(theMachine.clock(), theMachine.paceCatchUpNs()),
        screen(theMachine.display(), theMachine.streams(), theMachine.printer()),
        keyboard(theMachine.input(), timeline),
        notes(theMachine.streams(), keyboard),
        systemOutput(screen, theMachine.display(), theMachine.streams()),
        end(theMachine, screen, keyboard, systemOutput, notes),
        watch(theMachine.display(), keyboard, screen, systemOutput, end),
        tones(theMachine, timeline, keyboard, watch),
        waits(theMachine, timeline, keyboard, notes),
        keys(theMachine.streams(), keyboard, end),
        commands(
            theMachine, theMachine.processes(), screen, systemOutput, theMachine.defaultInterpreter(),
            [this] { tones.stopAll(); },
            [this] {
              keyboard.pump();
              timeline.idleUntil(machine::Input::noDeadlineNs);
            }) {
    // The hooks that close a loop, named here where they are wired.
    // Stop request: keyboard -> end. The keyboard's pump, called from any
    // sleep, throws out of it through endProgram; the loop ends there because
    // a request that comes once the program is ending is only noted.
    keyboard.setStopHandler([this] { end.endOnStopRequest(); });
    // Bell: screen -> tones -> keyboard. The bell byte first lets the queued
    // tones play out, asleep on the keyboard; the loop cannot close because
    // waiting for silence never writes to the screen.
    screen.setBeforeBell([this] { tones.waitForSilence(); });
    // After the interpreter: keyboard and timeline. Keys and signals that came
    // while it ran are taken in first, so they count as before whatever comes
    // next (the closing wait goes on after a Ctrl+C meant for the copy).
  }

  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  machine::Machine& machine;
  Timeline timeline;
  TextConsole screen;
  Keyboard keyboard;
  ErrorNotes notes;
  SystemOutput systemOutput;
  ProgramEnd end;
  KeyboardWatch watch;
  ToneService tones;
  Waits waits;
  KeyReader keys;
  CommandService commands;
};

}  // namespace console
