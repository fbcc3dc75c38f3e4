#pragma once
// A stop request ends the program also while one of its threads is held
// inside a file call that does not return: a read or write on a hung
// network or FUSE mount, or on a kernel pipe bound under a file's name. The
// call may be retried by the kernel after the signal, or not give way to it
// at all, so a watcher thread answers for it: woken by the first stop
// request, it ends the process once a watched call has not returned
// `stuckCallGraceNs` after the request (or after its start, when it began
// later) and its thread is asleep in it, not merely waiting for a
// processor, as a crash leaves it (the terminal restored, the pending files
// removed) but with the exit status the program gave. A run ended there is
// as one killed in that call: the earlier output file stands, a new output
// keeps its full blocks.

#include <cstdint>
#include <string_view>

namespace machine::host {

inline constexpr std::int64_t stuckCallGraceNs = 30'000'000;

// Starts the watcher, once, and watches the calls of the calling thread
// (the program's main thread); without a thread to be had (a process
// limit) the program goes on without it. A process the watcher ends exits
// with `exitStatus`, after `farewell` on standard error.
void startStuckCallWatch(int exitStatus = 0, std::string_view farewell = {});

// From a signal handler: a stop request has arrived.
void noteStopForStuckCalls();

// While it lives, the file calls of the thread that made it are watched
// too (a worker thread's): made at the thread's start, before its first call.
class WatchedThread {
 public:
  WatchedThread();
  ~WatchedThread();
  WatchedThread(const WatchedThread&) = delete;
  WatchedThread& operator=(const WatchedThread&) = delete;
};

// Marks the file call made during its lifetime as one the process may be
// ended in, where its thread is watched. A call the watcher has ended
// never returns.
class WatchedFileCall {
 public:
  WatchedFileCall();
  ~WatchedFileCall();
  WatchedFileCall(const WatchedFileCall&) = delete;
  WatchedFileCall& operator=(const WatchedFileCall&) = delete;

 private:
  std::int64_t startNs_;       // 0: a call of a thread that is not watched
  std::int64_t outerStartNs_;  // the watched call this one is made within, 0 for none
};

}  // namespace machine::host
