#pragma once
// Reads, each retried when a signal cuts it short. One that may have to wait
// (a terminal, a pipe) never outlasts a stop request or Ctrl+C: it waits on
// the descriptor and the signals' self-pipe together, and serves the
// signals that arrive meanwhile.

#include <sys/types.h>

#include <cstddef>

#include "machine/host/life/host_signals.h"

namespace machine::host {

// Up to `size` bytes from `fd`: the count, 0 at its end, or -1 with errno
// set (EINTR once the program is on its way out).
ssize_t readUnlessEnding(HostSignals& signals, int fd, char* buffer, std::size_t size);

// Up to `count` bytes from a file read as it stands, waiting as long as the
// read does: the count, 0 at its end, or -1 with errno set.
ssize_t readRetrying(int fd, char* buffer, std::size_t count);

}  // namespace machine::host
