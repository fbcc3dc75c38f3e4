#include "machine/host/life/host_signals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace machine::host {
namespace {

// Runs in a process of its own, the handlers being the process's: a thread
// that polls for a stop request, as the batch's workers and the speaker's
// thread do, sees the one the main thread's handler noted.
[[noreturn]] void stopSeenByAnotherThread() {
  const HostSignals signals;
  std::thread poller([] {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(HostSignals::endAsked() && HostSignals::stopAsked())) {
      if (std::chrono::steady_clock::now() > giveUp) std::_Exit(1);
      std::this_thread::yield();
    }
  });
  std::raise(SIGTERM);
  poller.join();
  std::exit(0);
}

TEST(HostSignals, AStopRequestIsSeenByEveryThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(stopSeenByAnotherThread(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace machine::host
