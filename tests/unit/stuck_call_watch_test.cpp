#include "machine/host/life/stuck_call_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

namespace machine::host {
namespace {

constexpr int wentOn = 3;  // the exit status of a process the watcher left alone
constexpr int ended = 4;   // the exit status the watcher is given

enum class Call {
  none,
  returning,
  lasting,
  working,
  neverReturning,
  neverReturningAfterAnInnerOne,
  neverReturningOnAWatchedThread,
  neverReturningOnAnotherThread,
};

void readForEver(int fd) {
  char byte;
  [[maybe_unused]] const ssize_t got = ::read(fd, &byte, 1);  // nobody writes
}

// Runs in a process of its own: the watcher ends the process it watches.
// One it does not end in a call that never returns dies of SIGALRM.
[[noreturn]] void runCall(bool stop, Call call) {
  ::alarm(1);
  startStuckCallWatch(ended);
  if (stop) noteStopForStuckCalls();
  int fds[2];
  if (::pipe(fds) != 0) std::_Exit(2);
  switch (call) {
    case Call::none: break;
    case Call::returning: {
      const WatchedFileCall watched;
      break;
    }
    case Call::lasting: {
      const WatchedFileCall watched;
      std::this_thread::sleep_for(std::chrono::nanoseconds(2 * stuckCallGraceNs));
      break;
    }
    case Call::working: {  // a call that takes long on a busy processor, never asleep
      const WatchedFileCall watched;
      const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(3 * stuckCallGraceNs);
      while (std::chrono::steady_clock::now() < until) {
      }
      break;
    }
    case Call::neverReturning:
    case Call::neverReturningAfterAnInnerOne: {
      const WatchedFileCall watched;
      if (call == Call::neverReturningAfterAnInnerOne) const WatchedFileCall inner;
      readForEver(fds[0]);
      break;
    }
    case Call::neverReturningOnAWatchedThread:
    case Call::neverReturningOnAnotherThread: {
      const bool watchedThread = call == Call::neverReturningOnAWatchedThread;
      std::thread([watchedThread, fd = fds[0]] {
        std::optional<WatchedThread> watched;
        if (watchedThread) watched.emplace();
        const WatchedFileCall watchedCall;
        readForEver(fd);
      }).detach();
      break;
    }
  }
  std::this_thread::sleep_for(std::chrono::nanoseconds(2 * stuckCallGraceNs));  // time for the watcher to act
  std::_Exit(wentOn);
}

TEST(StuckCallWatch, EndsTheProcessOnlyInACallStuckAfterAStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    bool stop;
    Call call;
    int status;
  };
  const Case cases[] = {
      {"a stop inside a call that never returns", true, Call::neverReturning, ended},
      {"the same after a call made inside it", true, Call::neverReturningAfterAnInnerOne, ended},
      {"the same on a worker thread that is watched", true, Call::neverReturningOnAWatchedThread, ended},
      {"the same on a thread that is not", true, Call::neverReturningOnAnotherThread, wentOn},
      {"a stop, and a call that returns at once", true, Call::returning, wentOn},
      {"a stop outside any call", true, Call::none, wentOn},
      {"a long call without a stop", false, Call::lasting, wentOn},
      {"a stop inside a call that is slow, not stuck", true, Call::working, wentOn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(runCall(c.stop, c.call), ::testing::ExitedWithCode(c.status), "");
  }
}

}  // namespace
}  // namespace machine::host
