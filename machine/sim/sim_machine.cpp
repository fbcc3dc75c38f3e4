/*
 * Moves virtual time forward when the program waits, delivers scripted events once the clock
 * reaches them, and keeps what the speaker, screen and input streams need for a test to check.
 */
#include "machine/sim/sim_machine.h"

#include <algorithm>

namespace machine::sim {

void SimInput::schedule(std::int64_t atNs, InputEvent event) {
  event.atNs = std::max(atNs, clock_.nowNs());
  // Events with equal times keep the order in which they were scheduled.
  pending_.emplace(event.atNs, event);
}

std::optional<InputEvent> SimInput::poll() {
  if (pending_.empty() || pending_.begin()->first > clock_.nowNs()) return std::nullopt;
  const InputEvent event = pending_.begin()->second;
  pending_.erase(pending_.begin());
  return event;
}

bool SimInput::stopPending() {
  for (auto event = pending_.begin(); event != pending_.end() && event->first <= clock_.nowNs(); ++event)
    if (event->second.kind == EventKind::stopRequest) return true;
  return false;
}

void SimInput::waitForEvent(std::int64_t deadlineNs) {
  ++sleeps_;
  // A negative deadline means none; an overdue event leaves the clock unmoved.
  if (!pending_.empty() && (deadlineNs < 0 || pending_.begin()->first <= deadlineNs)) {
    clock_.advanceTo(pending_.begin()->first);
    return;
  }
  if (deadlineNs < 0) throw SimDeadlock();
  clock_.advanceTo(deadlineNs);
}

void SimSpeaker::stopAll(std::int64_t nowNs) {
  noteLateness(nowNs);
  stops_.push_back(nowNs);
  // Tones not yet begun are dropped before the rest are cut: with a stop at 200, a tone from 100
  // to 300 ends at 200.
  std::erase_if(heard_, [nowNs](const ToneSpan& tone) { return tone.startNs >= nowNs; });
  for (ToneSpan& tone : heard_) tone.endNs = std::min(tone.endNs, nowNs);
}

void SimDisplay::present() {
  if (mode() != colourTextMode) lastProgramFrame_ = buffer();
}

StandardStreams::ReadResult SimStreams::readByte(std::uint8_t& byte) {
  if (inputIndex_ >= input_.size()) return ReadResult::endOfInput;
  byte = static_cast<std::uint8_t>(input_[inputIndex_++]);
  return ReadResult::byte;
}

}  // namespace machine::sim
