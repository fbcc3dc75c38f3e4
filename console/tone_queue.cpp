#include "console/tone_queue.h"

#include "machine/timing.h"

namespace console {

std::int64_t ToneQueue::interruptNs(std::int64_t interrupt) const {
  return clockStartNs_ + machine::soundUnitsToNs(interrupt);
}

std::int64_t ToneQueue::interruptsBy(std::int64_t nowNs) const {
  const std::int64_t elapsedNs = nowNs - clockStartNs_;
  if (elapsedNs <= 0) return 0;
  // The estimate from whole timer periods is off by at most one interrupt either way.
  std::int64_t interrupts = machine::nsToPeriods(elapsedNs) / machine::periodsPerSoundUnit;
  while (machine::soundUnitsToNs(interrupts + 1) <= elapsedNs) ++interrupts;
  while (interrupts > 0 && machine::soundUnitsToNs(interrupts) > elapsedNs) --interrupts;
  return interrupts;
}

std::uint16_t ToneQueue::unitsLeft() const {
  return sounding_ ? static_cast<std::uint16_t>(soundingEnd_ - interruptsDone_) : 0;
}

void ToneQueue::takeOldest() {
  const Entry& entry = entryAt(0);
  sounding_ = true;
  soundingEnd_ = nextTakeInterrupt_ + entry.units;
  nextTakeInterrupt_ = soundingEnd_;
  head_ = (head_ + 1) % capacity;
  --count_;
}

void ToneQueue::advanceTo(std::int64_t nowNs) {
  if (!running_) return;
  const std::int64_t interrupts = interruptsBy(nowNs);
  while (count_ > 0 && nextTakeInterrupt_ <= interrupts) takeOldest();
  interruptsDone_ = interrupts;
  // The interrupt that finds the last tone's units used up and the ring empty stops the clock.
  if (count_ == 0 && (!sounding_ || soundingEnd_ <= interrupts)) {
    running_ = false;
    sounding_ = false;
  }
}

std::int64_t ToneQueue::roomAtNs(std::int64_t nowNs) const {
  if (hasRoom()) return nowNs;
  // Walk the tones in the order they will sound: the condition first holds
  // one interrupt before the end of the first tone with at most one entry behind it.
  std::size_t behind = count_;
  std::int64_t end = sounding_ ? soundingEnd_ : nextTakeInterrupt_;
  for (std::size_t next = 0;; ++next) {
    if (behind <= 1 && end - 1 > interruptsDone_) return interruptNs(end - 1);
    if (next == count_) return interruptNs(end);
    end = (next == 0 ? nextTakeInterrupt_ : end) + entryAt(next).units;
    --behind;
  }
}

std::int64_t ToneQueue::silenceAtNs(std::int64_t nowNs) const {
  return running_ ? interruptNs(appendInterrupt()) : nowNs;
}

machine::ToneSpan ToneQueue::append(const Entry& entry, std::int64_t nowNs) {
  if (!running_) {
    running_ = true;
    clockStartNs_ = nowNs;
    interruptsDone_ = 0;
    sounding_ = false;
    nextTakeInterrupt_ = 1;
  }
  const std::int64_t start = appendInterrupt();
  ring_[(head_ + count_) % capacity] = entry;
  ++count_;
  return spanAt(start, entry);
}

std::int64_t ToneQueue::appendInterrupt() const {
  std::int64_t start = nextTakeInterrupt_;
  for (std::size_t i = 0; i < count_; ++i) start += entryAt(i).units;
  return start;
}

machine::ToneSpan ToneQueue::spanAt(std::int64_t start, const Entry& entry) const {
  return machine::ToneSpan{interruptNs(start), interruptNs(start + entry.units), entry.units, entry.divisor};
}

void ToneQueue::stopAll() {
  head_ = 0;
  count_ = 0;
  running_ = false;
  sounding_ = false;
}

}  // namespace console
