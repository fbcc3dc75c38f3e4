#pragma once
// The stand-in for the PC and DOS. The program's subsystems reach the
// operating system only through these interfaces; machine/host implements
// them on Linux and machine/sim for tests, with a virtual clock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/files.h"
#include "machine/key_event.h"
#include "machine/processes.h"
#include "machine/text_buffer.h"

namespace machine {

// The monotonic clock, in nanoseconds since an arbitrary origin.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t nowNs() = 0;
};

// The keyboard and the other things that happen to the program from outside.
class Input {
 public:
  // A deadline that never comes: any negative one.
  static constexpr std::int64_t noDeadlineNs = -1;

  virtual ~Input() = default;
  // The oldest event that has arrived and not been taken yet, without waiting.
  virtual std::optional<InputEvent> poll() = 0;
  // Sleeps until an event can be polled or the clock reaches `deadlineNs`
  // (no deadline when negative). Returns at once when an event is waiting.
  virtual void waitForEvent(std::int64_t deadlineNs) = 0;
  // A stop request has arrived and waits to be polled. Cheap enough to ask
  // between the blocks of a long transfer.
  virtual bool stopPending() = 0;
  // False when there is no keyboard at all (no controlling terminal).
  virtual bool hasKeyboard() const = 0;
};

// The text display: the cell buffer is the truth, the host shows it.
class Display {
 public:
  static constexpr int colourTextMode = pc::colourText80Mode;
  static constexpr std::uint16_t startCursorShape = 0x0607;

  virtual ~Display() = default;

  TextBuffer& buffer() { return buffer_; }
  const TextBuffer& buffer() const { return buffer_; }

  int mode() const { return mode_; }
  // Setting a mode blanks every cell in light grey on black and homes the cursor.
  void setMode(int mode);

  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  void setCursor(int row, int column);
  std::uint16_t cursorShape() const { return cursorShape_; }
  void setCursorShape(std::uint16_t shape);

  // The speaker's short beep for the bell byte.
  virtual void bell() {}
  // Shows what changed, as a frame of the running program: called only where
  // the program stands between two of its steps, so no frame shows half a step.
  virtual void refresh() {}
  // Shows what changed now: before every wait, child program and exit.
  virtual void present() {}
  // Around a child program: the terminal in its ordinary line mode, then back.
  virtual void handOver() {}
  virtual void takeBack() {}

 protected:
  virtual void modeChanged() {}

 private:
  TextBuffer buffer_{};
  int mode_ = colourTextMode;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  std::uint16_t cursorShape_ = startCursorShape;
};

// Standard input and output as DOS handed them to the program.
class StandardStreams {
 public:
  enum class ReadResult : std::uint8_t { byte, endOfInput, interrupted };

  virtual ~StandardStreams() = default;
  virtual bool inputIsConsole() const = 0;
  virtual bool outputIsConsole() const = 0;
  // Buffered writes to standard output; `flush` sends them.
  virtual void write(std::string_view bytes) = 0;
  virtual void flush() = 0;
  // Standard error: the program's own notes beside what the screen shows,
  // written at once.
  virtual bool errorIsConsole() const = 0;
  virtual void writeError(std::string_view bytes) = 0;
  // Blocks for one byte of standard input. `interrupted` means an input
  // event (a stop request) arrived first and should be polled.
  virtual ReadResult readByte(std::uint8_t& byte) = 0;
};

// One tone on the speaker: a square wave at timerInputHz / divisor from
// startNs to endNs (`units` sound units long).
struct ToneSpan {
  std::int64_t startNs = 0;
  std::int64_t endNs = 0;
  std::uint32_t units = 0;
  std::uint16_t divisor = 0;

  friend bool operator==(const ToneSpan&, const ToneSpan&) = default;
};

class Speaker {
 public:
  virtual ~Speaker() = default;
  // Tones arrive in time order and never overlap.
  virtual void play(const ToneSpan& tone) = 0;
  // Silences the speaker from `nowNs` on (now, or a later moment): what was
  // scheduled to start from then is dropped, a tone sounding then is cut.
  virtual void stopAll(std::int64_t nowNs) = 0;
};

// The printer that the echo switch copies console output to.
class Printer {
 public:
  virtual ~Printer() = default;
  virtual void print(std::string_view bytes) = 0;
};

class Machine {
 public:
  virtual ~Machine() = default;
  virtual Clock& clock() = 0;
  virtual Input& input() = 0;
  virtual Display& display() = 0;
  virtual StandardStreams& streams() = 0;
  virtual Speaker& speaker() = 0;
  virtual Printer& printer() = 0;
  virtual Files& files() = 0;
  virtual Processes& processes() = 0;
  // The environment strings, "NAME=value", in their order.
  virtual std::vector<std::string> environment() = 0;
  // The program that stands for "\COMMAND.COM" when no COMSPEC names one.
  virtual std::string defaultInterpreter() = 0;
  // How often the program wakes while it keeps pace with the sound clock:
  // at each wake it catches up with every tone request whose moment has
  // come, so each happens at most about this late. 0: it wakes at the
  // moment of every request.
  virtual std::int64_t paceWakeNs() { return 0; }
  // How far the PC's present may lie behind the clock meanwhile (more than
  // a wake interval): a program further behind has stalled, and the PC with
  // it. The speaker is handed each tone at most this late.
  virtual std::int64_t paceCatchUpNs() { return 0; }
};

}  // namespace machine
