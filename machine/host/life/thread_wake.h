#pragma once
// A thread's sleep that another thread ends, on one futex word: the waker
// pays one system call, the sleeper only its own wait (a condition
// variable's sleeper pays another, for its mutex, after every wake).

#include <atomic>
#include <cstdint>

namespace machine::host {

class ThreadWake {
 public:
  // Called by the sleeper once it has seen that it is to sleep, before it
  // lets the wakers see that it does; the token for sleep().
  std::uint32_t prepare() const { return word_.load(std::memory_order_acquire); }
  // Sleeps until CLOCK_MONOTONIC reaches `wakeNs` (`noDeadline`: no time)
  // or wake() is called; at once if it was called since prepare().
  void sleep(std::uint32_t token, std::int64_t wakeNs);
  void wake();

  static constexpr std::int64_t noDeadline = -1;

 private:
  std::atomic<std::uint32_t> word_{0};
};

}  // namespace machine::host
