#pragma once
// Helper threads (the sound thread, the watcher of stuck calls) take none
// of the program's signals: every one goes to the main thread, whose
// handlers answer it and which holds them while the process ends, so that
// a late stop request cannot kill the process through a thread that left
// it at its default. Faults stay open, so that a crash in a helper thread
// still meets the crash guard.

#include <pthread.h>

#include <csignal>
#include <thread>
#include <utility>

namespace machine::host {

template <class Function>
std::thread startSignalFreeThread(Function&& function) {
  sigset_t blocked;
  sigfillset(&blocked);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&blocked, fault);
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);  // a new thread starts with its creator's mask
  struct Restore {
    const sigset_t& mask;
    ~Restore() { ::pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{previous};
  return std::thread(std::forward<Function>(function));
}

}  // namespace machine::host
