#include "console/keyboard.h"

namespace console {

using machine::KeyKind;

void Keyboard::pump() {
  while (const auto event = input_.poll()) {
    if (event->kind == machine::EventKind::stopRequest) {
      stopRequested_ = true;
      waitActive_ = false;
      if (stopHandler_) stopHandler_();
      continue;
    }
    later_.push_back(*event);
  }
  const std::int64_t pcNs = timeline_.nowNs();
  while (!later_.empty() && later_.front().atNs <= pcNs) {
    const machine::KeyEvent key = later_.front().key;
    later_.pop_front();
    keyDown(key);
  }
}

void Keyboard::sleepUntil(std::int64_t deadlineNs) {
  wakeAt(deadlineNs);
  timeline_.idleUntil(deadlineNs);
  pump();
}

void Keyboard::wakeAt(std::int64_t deadlineNs) {
  if (later_.empty()) input_.waitForEvent(deadlineNs);  // one already waiting is there to be taken
}

void Keyboard::keyDown(const machine::KeyEvent& key) {
  waitActive_ = false;  // any key going down ends a timed wait
  switch (key.kind) {
    case KeyKind::ctrlBreak:
      if (watch_.paused)
        watch_.pauseRequested = true;
      else
        watch_.breakRequested = true;
      return;
    case KeyKind::ctrlNumLock:
      if (!watch_.paused) watch_.pauseRequested = true;
      return;
    case KeyKind::ctrlPrtSc:
      watch_.echoRequested = true;
      buffer(key);
      return;
    case KeyKind::ordinary:
      if (watch_.paused) {
        watch_.pauseRequested = true;  // any other key ends the pause and is taken out
        return;
      }
      buffer(key);
      return;
  }
}

void Keyboard::buffer(const machine::KeyEvent& key) {
  if (buffer_.size() < bufferKeys) buffer_.push_back(key);  // a full buffer drops the key
}

std::optional<machine::KeyEvent> Keyboard::takeKey() {
  if (buffer_.empty()) return std::nullopt;
  const machine::KeyEvent key = buffer_.front();
  buffer_.pop_front();
  return key;
}

}  // namespace console
