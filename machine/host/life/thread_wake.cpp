#include "machine/host/life/thread_wake.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace machine::host {

namespace {
// The word as the kernel sees it: a plain 32-bit integer.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
}  // namespace

// A spurious return (a signal, a value changed meanwhile) is a wake like
// any other: the sleeper looks at its state again.
void ThreadWake::sleep(std::uint32_t token, std::int64_t wakeNs) {
  timespec deadline{};
  if (wakeNs != noDeadline) {
    deadline.tv_sec = static_cast<time_t>(wakeNs / 1'000'000'000);
    deadline.tv_nsec = static_cast<long>(wakeNs % 1'000'000'000);
  }
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word_), FUTEX_WAIT_BITSET_PRIVATE, token,
            wakeNs == noDeadline ? nullptr : &deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void ThreadWake::wake() {
  word_.fetch_add(1, std::memory_order_release);
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace machine::host
