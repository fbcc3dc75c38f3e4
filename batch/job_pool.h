#pragma once
// The files of a batch, `jobs` at a time: each worker takes the next file
// not yet begun, with file services and buffers of its own, until none is
// left or a stop request comes. The caller's thread waits, and is woken at
// every tick (for the progress) and once every file is through.
//
// Workers beyond the processors only add waiting where the work keeps them
// busy (jobs making files in one directory queue for it): a pool starts
// one worker a processor, and more, up to `jobs`, once a tick shows them
// waiting more than working.
//
// A process has only so many descriptors: a job that could not have one
// gives its file back and ends, and the files go on with fewer jobs; only
// the last job, made afresh, fails a file for want of one, as a single job
// would. Where no further thread can be had the batch goes on with the
// workers it has (with none, on the caller's thread).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "batch/batch_services.h"

namespace batch {

struct PoolWork {
  std::size_t count = 0;
  unsigned jobs = 1;
  // Per worker, on its thread: what the worker runs for each file index it
  // takes. It returns false where the file was not begun for want of a
  // descriptor: the file is then given to a job again. With `lastTry` true
  // such a file fails as any other.
  std::function<std::function<bool(std::size_t index, bool lastTry)>()> makeWorker;
  // True when no further file is to be begun.
  std::function<bool()> stopAsked;
  // On the caller's thread at every tick while the workers run.
  std::function<void()> onTick;
  ThreadStarter startThread;
  // The processors the pool may use, and the CPU time the process has used
  // so far; without it, every job starts at once.
  unsigned cores = 1;
  std::function<std::int64_t()> cpuNs;
  std::chrono::milliseconds tick{100};
};

void runPool(const PoolWork& work);

}  // namespace batch
