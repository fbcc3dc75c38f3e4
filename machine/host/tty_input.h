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

#include "machine/host/host_signals.h"
#include "machine/host/tty.h"
#include "machine/key_decoder.h"
#include "machine/machine.h"

namespace machine::host {

class TtyInput final : public Input {
 public:
  TtyInput(Tty& tty, Clock& clock, HostSignals& signals, bool utf8Keys);

  std::optional<InputEvent> poll() override;
  void waitForEvent(std::int64_t deadlineNs) override;
  bool hasKeyboard() const override { return tty_.usable(); }

  // An event from a signal: Ctrl+Break, a stop request.
  void queue(const InputEvent& event) { events_.push_back(event); }
  // A stop request is waiting to be polled.
  bool stopPending() const;
  // Runs before every sleep (standard output is flushed there).
  void setBeforeSleep(std::function<void()> hook) { beforeSleep_ = std::move(hook); }

 private:
  void gather();
  bool readsKeys() const { return tty_.usable() && tty_.rawModes(); }

  Tty& tty_;
  Clock& clock_;
  HostSignals& signals_;
  KeyDecoder decoder_;
  std::deque<InputEvent> events_;
  std::vector<KeyEvent> decoded_;
  std::function<void()> beforeSleep_;
  bool hangUpReported_ = false;
  // The last sleep found the terminal readable (or a read may have left
  // bytes); between such sleeps the terminal is not read at all.
  bool bytesWaiting_ = true;
  std::int64_t watchedAtNs_ = 0;  // when a sleep or a read last looked at the terminal
};

}  // namespace machine::host
