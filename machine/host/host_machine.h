#pragma once
// The machine on Linux: the monotonic clock, standard output's terminal as
// display and the controlling terminal as keyboard, the process's standard streams, the speaker on ALSA,
// a printer that writes to a file, the start directory as drive C: and
// programs run directly. Its main installs the crash guard (crash_guard.h)
// before it makes one, and makes it on the heap: the screen buffers are
// larger than a small stack.

#include <string>
#include <vector>

#include "machine/host/files/file_printer.h"
#include "machine/host/files/host_files.h"
#include "machine/host/life/host_signals.h"
#include "machine/host/life/monotonic_clock.h"
#include "machine/host/paced_timing.h"
#include "machine/host/processes/host_processes.h"
#include "machine/host/sound/alsa_speaker.h"
#include "machine/host/terminal/host_streams.h"
#include "machine/host/terminal/terminal_display.h"
#include "machine/host/terminal/tty.h"
#include "machine/host/terminal/tty_input.h"
#include "machine/machine.h"

namespace machine::host {

class HostMachine final : public Machine {
 public:
  HostMachine();
  ~HostMachine() override;
  HostMachine(const HostMachine&) = delete;
  HostMachine& operator=(const HostMachine&) = delete;

  Clock& clock() override { return clock_; }
  Input& input() override { return input_; }
  Display& display() override { return display_; }
  StandardStreams& streams() override { return streams_; }
  Speaker& speaker() override { return speaker_; }
  Printer& printer() override { return printer_; }
  Files& files() override { return files_; }
  Processes& processes() override { return processes_; }
  std::vector<std::string> environment() override;
  // The bundled interpreter: beside the running program, in the install
  // prefix's bin directory or along PATH (interpreter_lookup.h).
  std::string defaultInterpreter() override;
  std::int64_t paceWakeNs() override { return pacedWakeIntervalNs; }
  std::int64_t paceCatchUpNs() override { return pacedCatchUpNs; }

  // Gives the terminal back as it was found, whatever state the program left it in.
  void restoreTerminal();

 private:
  // Opens /dev/null on standard input, output and error where they were
  // closed at start, before anything else takes a descriptor: a pipe or file
  // given the number 0, 1 or 2 would be taken for a standard stream.
  struct StandardDescriptors {
    StandardDescriptors();
  };
  struct StartDirectory {
    StartDirectory();
    ~StartDirectory();
    int fd;
  };

  void onSignal(int signal);
  void suspendJob();

  StandardDescriptors standardDescriptors_;
  MonotonicClock clock_;
  HostSignals signals_;
  Tty tty_;        // the controlling terminal: the keys, and the screen when standard output is it
  Tty ownScreen_;  // standard output's terminal when it is another one, or there is no controlling terminal
  StartDirectory startDirectory_;
  const bool utf8_;  // the locale's character set is UTF-8: glyphs and typed text
  TerminalDisplay display_;
  TtyInput input_;
  HostStreams streams_;
  AlsaSpeaker speaker_;
  FilePrinter printer_;
  HostFiles files_;
  HostProcesses processes_;
};

}  // namespace machine::host
