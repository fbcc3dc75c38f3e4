#include "machine/host/terminal/standard_text.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace machine::host {

int printStandardText(std::string_view program, std::string_view text) {
  // In one write where the output takes it: a terminal's line buffering
  // would make one of every kilobyte.
  while (!text.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      std::fprintf(stderr, "%.*s: write error: %s\n", static_cast<int>(program.size()), program.data(),
                   std::strerror(errno));
      return 1;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace machine::host
