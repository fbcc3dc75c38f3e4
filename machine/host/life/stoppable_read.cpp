/*
 * One read polls its descriptor together with the signal pipe; the other blocks in read and
 * retries on EINTR.
 */
#include "machine/host/life/stoppable_read.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace machine::host {

ssize_t readUnlessEnding(HostSignals& signals, int fd, char* buffer, std::size_t size) {
  for (;;) {
    // A signal landing after this check still wakes the poll through its byte in the pipe.
    if (HostSignals::endAsked()) {
      errno = EINTR;
      return -1;
    }
    pollfd watched[2] = {{fd, POLLIN, 0}, {signals.wakeFd(), POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (watched[1].revents) signals.service(true);
    // POLLHUP or POLLERR also passes, so read reports it.
    if (watched[0].revents == 0) continue;
    const ssize_t count = ::read(fd, buffer, size);
    if (count >= 0 || (errno != EINTR && errno != EAGAIN)) return count;
  }
}

ssize_t readRetrying(int fd, char* buffer, std::size_t count) {
  ssize_t result;
  do result = ::read(fd, buffer, count);
  while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace machine::host
