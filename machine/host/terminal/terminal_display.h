#pragma once
// The display on the terminal standard output goes to, whether or not it is
// the controlling terminal, which gives the keys. It starts in the start
// mode with the terminals as the user left them; when the program sets
// another mode it takes them (alternate screen, hidden cursor, raw keys) and
// draws the cell buffer; back in the start mode it gives back what is still
// as it left it (terminal_modes.h). A terminal that cannot move its cursor
// gets the text as a teletype prints it. With the standard output elsewhere
// it only keeps the cells (the terminal gives keys only).

#include <cstdint>
#include <functional>
#include <string>

#include "machine/frame_renderer.h"
#include "machine/host/terminal/tty.h"
#include "machine/machine.h"
#include "machine/teletype_renderer.h"

namespace machine::host {

class TerminalDisplay final : public Display {
 public:
  // A frame a resize or a continue asks for comes at most once in this time.
  static constexpr std::int64_t frameIntervalNs = 16'000'000;

  enum class Shown : std::uint8_t { nothing, teletype, screen };

  // `screen` and `keys` may be the same terminal.
  TerminalDisplay(Tty& screen, Tty& keys, Clock& clock, const TerminalCodes& codes, Shown shown, bool utf8Glyphs);
  ~TerminalDisplay() override;

  void bell() override;
  void refresh() override;
  void present() override;
  void handOver() override;
  void takeBack() override;

  // Runs before every frame: the signals that may change the terminal are served there.
  void setBeforeFrame(std::function<void()> hook) { beforeFrame_ = std::move(hook); }
  // The terminal's window changed size: everything is drawn again, at the
  // next frame (a storm of resizes draws at most once a frame).
  void resized();
  // The process is about to stop: the terminal goes back to the user.
  void suspend();
  // The process continues: the terminal is taken again and drawn afresh, at the next frame.
  void resume();
  // Draws the frame a resize or a continue asked for once its time has
  // come; returns when the one still waiting is due, -1 when none is.
  std::int64_t serveWaitingFrame();
  // Gives the terminal back for good (the end of the program, also an abnormal one).
  void release();

 protected:
  void modeChanged() override;

 private:
  void take();
  void takeKeys();
  void giveBack(bool discardInput);
  // `settled`: the program waits or ends, so everything it wrote is shown.
  void draw(bool settled);
  // A child program has the terminal: the cursor shows where it types.
  void showCursorForChild();
  bool drawing() const { return owned_ && shown_ != Shown::nothing && !suspended_ && screen_.usable(); }

  Tty& screen_;
  Tty& keys_;
  Clock& clock_;
  FrameRenderer renderer_;
  TeletypeRenderer teletype_;
  Shown shown_;
  std::string restoreSequence_;  // what puts the user's screen back
  // The screen terminal's modes once the program had taken the terminals:
  // another program that changes them holds its screen (heldByAnother).
  termios screenModes_{};
  bool screenModesKnown_ = false;
  std::function<void()> beforeFrame_;
  const int startMode_;
  bool owned_ = false;         // the program has the terminal (a mode other than the start mode)
  bool handedOver_ = false;    // a child program has it, in the start modes
  bool suspended_ = false;     // the process is stopped or about to be
  bool retake_ = false;        // continued: the terminal's modes are set again before the next frame
  bool frameWaiting_ = false;  // a resize or a continue asked for a frame that is not drawn yet
  std::int64_t lastFrameNs_ = 0;
  std::string frame_;
};

}  // namespace machine::host
