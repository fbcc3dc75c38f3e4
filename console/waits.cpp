#include "console/waits.h"

#include "machine/timing.h"

namespace console {

std::int64_t waitTicks(std::int32_t seconds) {
  if (seconds < 1 || seconds > 131071) return 0;
  const std::int64_t remainder = seconds % 5;
  return 18LL * seconds + seconds / 5 + (remainder >= 3 ? 1 : 0);
}

void Waits::waitForKey(std::int32_t seconds) {
  keyboard_.pump();  // keys that came before the wait go to the buffer and do not end it
  const std::int64_t ticks = waitTicks(seconds);
  if (!keyboard_.hasKeyboard() && ticks == 0) {  // nothing could ever end it
    machine_.display().present();
    return;
  }
  keyboard_.beginWait();
  machine_.display().present();
  if (ticks == 0) notes_.beforeKeyWait();

  // The wait starts somewhere inside the current tick, so t ticks last t-1 to t tick periods.
  std::int64_t deadlineNs = -1;
  if (ticks > 0) {
    const std::int64_t tickNow = machine::nsToPeriods(timeline_.nowNs()) / machine::periodsPerTick;
    deadlineNs = machine::ticksToNs(tickNow + ticks);
  }
  while (keyboard_.waitActive()) {
    if (deadlineNs >= 0 && machine_.clock().nowNs() >= deadlineNs) break;
    keyboard_.sleepUntil(deadlineNs);
  }
  keyboard_.endWait();
}

}  // namespace console
