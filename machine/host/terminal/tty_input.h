#pragma once
// The keyboard on the controlling terminal, and the events that signals
// stand for. Bytes are read only while the terminal is in raw mode (while
// the program has it, not while a child program does), in whole buffers,
// and decoded into key events.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "machine/host/life/host_signals.h"
#include "machine/host/life/monotonic_clock.h"
#include "machine/host/terminal/tty.h"
#include "machine/key_decoder.h"
#include "machine/machine.h"

namespace machine::host {

class TtyInput final : public Input {
 public:
  TtyInput(Tty& tty, Clock& clock, HostSignals& signals, bool utf8Keys);

  std::optional<InputEvent> poll() override;
  void waitForEvent(std::int64_t deadlineNs) override;
  bool hasKeyboard() const override { return tty_.usable(); }
  // Serves the signals that have arrived first.
  bool stopPending() override;

  // An event from a signal (Ctrl+Break), arrived now.
  void queue(InputEvent event) {
    event.atNs = clock_.nowNs();
    events_.push_back(event);
  }
  // Runs before every sleep (standard output is flushed there).
  void setBeforeSleep(std::function<void()> hook) { beforeSleep_ = std::move(hook); }
  // Asked at every wake-up of a sleep: draws a frame that has come due and
  // returns when the next one is due (-1: none), which the sleep wakes for.
  void setFrameService(std::function<std::int64_t()> service) { frameService_ = std::move(service); }

 private:
  void gather();
  void queueStopRequest();
  bool readsKeys() const { return tty_.usable() && tty_.rawModes(); }

  Tty& tty_;
  Clock& clock_;
  HostSignals& signals_;
  KeyDecoder decoder_;
  DeadlineTimer deadline_;
  std::deque<InputEvent> events_;
  std::vector<KeyEvent> decoded_;
  std::function<void()> beforeSleep_;
  std::function<std::int64_t()> frameService_;
  bool stopQueued_ = false;  // one stop request is reported, whatever asked for it
  // The last sleep found the terminal readable (or a read may have left
  // bytes); between such sleeps the terminal is not read at all.
  bool bytesWaiting_ = true;
  std::int64_t watchedAtNs_ = 0;  // when a sleep or a read last looked at the terminal
};

}  // namespace machine::host
