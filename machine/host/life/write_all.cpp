#include "machine/host/life/write_all.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "machine/host/life/host_signals.h"

namespace machine::host {

namespace {

// A sleep for room lasts at most this long before the program looks at the
// signal flags again (a signal ends it at once; this covers one that came
// just before the sleep began).
constexpr int roomSliceMs = 20;
// On the way out, room is waited for this long in all, then given up.
constexpr int endingWaitMs = 20;

// True when room has come (or an error the next write will report); false
// when the wait was given up.
bool waitForRoom(int fd, bool mayWait, int& endingWaitLeftMs) {
  for (;;) {
    const bool ending = HostSignals::endAsked();
    const int sliceMs = !mayWait ? 0 : ending ? std::min(roomSliceMs, endingWaitLeftMs) : roomSliceMs;
    pollfd ready{fd, POLLOUT, 0};
    const int got = ::poll(&ready, 1, sliceMs);
    if (got > 0) return true;
    if (got < 0 && errno != EINTR) return true;
    if (ending) {
      endingWaitLeftMs -= sliceMs;
      if (endingWaitLeftMs <= 0) return false;
    }
    if (!mayWait) return false;
  }
}

}  // namespace

std::size_t writeToFile(int fd, std::string_view bytes, int& errorNumber) {
  std::size_t stored = 0;
  errorNumber = 0;
  while (stored < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + stored, bytes.size() - stored);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      errorNumber = written < 0 ? errno : ENOSPC;
      break;
    }
    stored += static_cast<std::size_t>(written);
  }
  return stored;
}

WriteMode writeModeOf(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) return WriteMode::file;
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) == 0 ? WriteMode::blocking : WriteMode::nonBlocking;
}

WriteOutcome writeAll(int fd, WriteMode mode, std::string_view bytes, bool mayWait) {
  if (mode == WriteMode::file) {
    int errorNumber = 0;
    writeToFile(fd, bytes, errorNumber);
    return errorNumber == 0 ? WriteOutcome::written : WriteOutcome::refused;
  }
  // A pipe with room takes PIPE_BUF bytes without waiting.
  const bool blocking = mode == WriteMode::blocking;
  int endingWaitLeftMs = endingWaitMs;
  while (!bytes.empty()) {
    if (blocking && !waitForRoom(fd, mayWait, endingWaitLeftMs)) return WriteOutcome::givenUp;
    const std::size_t size = blocking ? std::min<std::size_t>(bytes.size(), PIPE_BUF) : bytes.size();
    const ssize_t written = ::write(fd, bytes.data(), size);
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EAGAIN) {
      if (!waitForRoom(fd, mayWait, endingWaitLeftMs)) return WriteOutcome::givenUp;
    } else if (!(written < 0 && errno == EINTR)) {
      return WriteOutcome::refused;
    }
  }
  return WriteOutcome::written;
}

}  // namespace machine::host
