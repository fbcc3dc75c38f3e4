#pragma once
// The keyboard interrupt: every key going down ends a timed wait, passes the
// keyboard watch (Ctrl+Break, Ctrl+NumLock, Ctrl+PrtSc) and lands in the
// 15-key buffer. Events are taken from the machine whenever the program
// looks (`pump`), in the order they arrived, but only those that arrived by
// the PC's present moment: a key that came later than that belongs to a
// later check, or ends a wait that begins before it. So the effect is the
// same as the PC's interrupt: flags are only ever read at those points.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "console/timeline.h"
#include "machine/machine.h"

namespace console {

class Keyboard {
 public:
  static constexpr std::size_t bufferKeys = 15;

  Keyboard(machine::Input& input, Timeline& timeline) : input_(input), timeline_(timeline) {}

  // Takes every event that arrived by the PC's present; a stop request, at
  // once whenever it came, calls the stop handler.
  void pump();
  // The program idles until an event arrives or the clock reaches
  // `deadlineNs` (machine::Input::noDeadlineNs for none); the PC idles with
  // it, to the key's moment or the deadline (still its moment when the
  // program came to it late), and the keys are pumped.
  void sleepUntil(std::int64_t deadlineNs);
  // Sleeps the same way, but takes nothing: the PC stands where it was, and
  // the events wait for the moment the program reaches next.
  void wakeAt(std::int64_t deadlineNs);
  bool hasKeyboard() const { return input_.hasKeyboard(); }
  // Pumps when a stop request has arrived, so that its handler runs; a cheap
  // question otherwise.
  void serveStopRequest() {
    if (input_.stopPending()) pump();
  }

  // The keyboard buffer.
  std::optional<machine::KeyEvent> takeKey();
  void clearBuffer() { buffer_.clear(); }
  // Test seam: what the unit tests look at; the program never asks.
  std::size_t bufferedKeys() const { return buffer_.size(); }

  // The timed-wait flag: set by a wait, cleared by the next key going down.
  void beginWait() { waitActive_ = true; }
  bool waitActive() const { return waitActive_; }
  void endWait() { waitActive_ = false; }

  // Requests recorded by the watch, served by the check at tone requests.
  struct WatchState {
    bool breakRequested = false;
    bool pauseRequested = false;
    bool echoRequested = false;
    bool paused = false;
  };
  WatchState& watch() { return watch_; }

  // Called from `pump` when the system asks the program to end.
  void setStopHandler(std::function<void()> handler) { stopHandler_ = std::move(handler); }
  bool stopRequested() const { return stopRequested_; }

 private:
  void keyDown(const machine::KeyEvent& key);
  void buffer(const machine::KeyEvent& key);

  machine::Input& input_;
  Timeline& timeline_;
  std::deque<machine::InputEvent> later_;  // arrived after the PC's present, oldest first
  std::deque<machine::KeyEvent> buffer_;
  bool waitActive_ = false;
  WatchState watch_;
  bool stopRequested_ = false;
  std::function<void()> stopHandler_;
};

}  // namespace console
