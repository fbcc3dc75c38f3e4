/*
 * Repeats partial writes until the buffer is empty, waiting without a time limit while a
 * non-blocking descriptor is full and retrying after a signal.
 */
#include "machine/host/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace machine::host {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EAGAIN) {
      pollfd ready{fd, POLLOUT, 0};
      ::poll(&ready, 1, -1);
    } else if (!(written < 0 && errno == EINTR)) {
      // Earlier bytes may already have been written.
      return false;
    }
  }
  return true;
}

}  // namespace machine::host
