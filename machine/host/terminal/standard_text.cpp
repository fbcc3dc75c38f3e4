#include "machine/host/terminal/standard_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace machine::host {

int printStandardText(std::string_view program, std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "%.*s: write error: %s\n", static_cast<int>(program.size()), program.data(),
               std::strerror(errno));
  return 1;
}

}  // namespace machine::host
