#pragma once
// A descriptor that becomes readable when a process ends (a pidfd).

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace machine::host {

// -1 where the kernel has none, or the process is gone.
inline int processEndFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace machine::host
