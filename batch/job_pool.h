#pragma once
// The files of a batch, `jobs` at a time: each worker takes the next file
// not yet begun, with file services and buffers of its own, until none is
// left or a stop request comes. The caller's thread waits, and is woken at
// every tick (for the progress) and once every file is through.

#include <chrono>
#include <cstddef>
#include <functional>

namespace batch {

struct PoolWork {
  std::size_t count = 0;
  unsigned jobs = 1;
  // Per worker, once: what the worker runs for each file index it takes.
  std::function<std::function<void(std::size_t index)>()> makeWorker;
  // True when no further file is to be begun.
  std::function<bool()> stopAsked;
  // On the caller's thread at every tick while the workers run.
  std::function<void()> onTick;
  std::chrono::milliseconds tick{100};
};

void runPool(const PoolWork& work);

}  // namespace batch
