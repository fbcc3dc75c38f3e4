#include "machine/host/terminal/terminal_display.h"

#include "machine/host/life/crash_guard.h"
#include "machine/host/life/terminal_modes.h"

namespace machine::host {

namespace {

constexpr std::uint16_t cursorOffBit = 0x2000;  // in the start scan line of the shape

}  // namespace

TerminalDisplay::TerminalDisplay(Tty& screen, Tty& keys, Clock& clock, const TerminalCodes& codes, Shown shown,
                                 bool utf8Glyphs)
    : screen_(screen),
      keys_(keys),
      clock_(clock),
      renderer_(codes, utf8Glyphs),
      teletype_(utf8Glyphs),
      shown_(shown),
      startMode_(mode()) {
  // The screen is cleared before it is left, in the terminal's own colours:
  // a terminal that keeps no alternate screen (or is told to ignore it)
  // then ends blank with the cursor home, as the PC's screen did, and one
  // that keeps it never shows the cleared one.
  if (shown_ == Shown::screen)
    restoreSequence_ = codes.resetAttributes + codes.clearScreen + codes.showCursor + codes.leaveScreen;
}

TerminalDisplay::~TerminalDisplay() { release(); }

void TerminalDisplay::modeChanged() {
  const bool wanted = mode() != startMode_;
  if (wanted && !owned_) {
    owned_ = true;
    take();
  } else if (!wanted && owned_) {
    release();
  }
}

void TerminalDisplay::take() {
  if (!handedOver_) takeKeys();
  if (shown_ == Shown::screen && screen_.usable()) {
    screen_.write(renderer_.codes().enterScreen);
    const Tty::Size size = screen_.size();
    renderer_.resize(size.rows, size.columns);
  }
  const int screenFd = shown_ == Shown::screen && screen_.usable() ? screen_.fd() : -1;
  armTerminalRestore(keys_.usable() ? keys_.fd() : -1, keys_.savedModes(), keys_.modesSet(), screenFd,
                     restoreSequence_);
}

void TerminalDisplay::takeKeys() {
  if (keys_.usable()) keys_.useRawModes();
  screenModesKnown_ = screen_.usable() && screen_.readModes(screenModes_);
}

void TerminalDisplay::giveBack(bool discardInput) {
  disarmTerminalRestore();
  if (screen_.usable()) {
    if (shown_ == Shown::teletype) {
      frame_.clear();
      teletype_.finish(frame_);
      screen_.write(frame_);
    }
    termios now{};
    if (!(screenModesKnown_ && screen_.readModes(now) && heldByAnother(screenModes_, now)))
      screen_.write(restoreSequence_);
  }
  if (discardInput)
    keys_.giveBackAtEnd();
  else
    keys_.giveBackModes(false);
}

void TerminalDisplay::release() {
  if (!owned_) return;
  if (!suspended_) giveBack(true);
  owned_ = handedOver_ = suspended_ = false;
}

void TerminalDisplay::suspend() {
  if (!owned_ || suspended_) return;
  giveBack(false);
  suspended_ = true;
}

void TerminalDisplay::resume() {
  if (!owned_) return;
  suspended_ = false;
  retake_ = true;  // also after an outside stop and continue: the shell may have changed the modes
  frameWaiting_ = true;
  serveWaitingFrame();
}

void TerminalDisplay::resized() {
  if (!drawing()) return;
  const Tty::Size size = screen_.size();
  renderer_.resize(size.rows, size.columns);
  // While a child has the screen, it is drawn when the program takes it back.
  if (handedOver_ || shown_ != Shown::screen) return;
  frameWaiting_ = true;
  serveWaitingFrame();
}

std::int64_t TerminalDisplay::serveWaitingFrame() {
  if (!frameWaiting_) return -1;
  const std::int64_t dueNs = lastFrameNs_ + frameIntervalNs;
  if (clock_.nowNs() < dueNs) return dueNs;
  draw(true);
  return -1;
}

void TerminalDisplay::handOver() {
  present();
  if (!owned_ || handedOver_) return;
  handedOver_ = true;
  if (suspended_) return;
  keys_.giveBackModes(false);
  if (screen_.usable()) showCursorForChild();
}

void TerminalDisplay::showCursorForChild() {
  if (shown_ == Shown::screen && (cursorShape() & cursorOffBit) != 0)
    screen_.write(renderer_.codes().showCursor);  // the child types here
}

void TerminalDisplay::takeBack() {
  if (!owned_ || !handedOver_) return;
  handedOver_ = false;
  if (suspended_) return;
  takeKeys();
  renderer_.forget();  // the child may have written to the terminal itself
  draw(true);
}

void TerminalDisplay::bell() {
  if (!screen_.usable()) return;
  present();
  screen_.write("\a");
}

void TerminalDisplay::refresh() {
  if (beforeFrame_) beforeFrame_();
  if (!drawing()) return;
  draw(false);
}

void TerminalDisplay::present() {
  if (beforeFrame_) beforeFrame_();
  draw(true);
}

void TerminalDisplay::draw(bool settled) {
  const bool retaking = retake_ && owned_ && !suspended_;
  if (retaking) {
    retake_ = false;
    take();
  }
  frameWaiting_ = false;
  if (!drawing()) return;
  frame_.clear();
  if (shown_ == Shown::teletype) {
    if (settled)
      teletype_.renderSettled(buffer(), cursorRow(), frame_);
    else
      teletype_.renderProgress(buffer(), cursorRow(), frame_);
  } else {
    renderer_.render(buffer(), CursorView{cursorRow(), cursorColumn(), (cursorShape() & cursorOffBit) == 0}, frame_);
  }
  if (!frame_.empty()) {
    screen_.write(frame_);
    lastFrameNs_ = clock_.nowNs();
  }
  if (retaking && handedOver_) showCursorForChild();
}

}  // namespace machine::host
