#include "machine/host/terminal/standard_text.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "machine/host/life/write_all.h"

namespace machine::host {

int printStandardText(std::string_view program, std::string_view text) {
  // Straight to the descriptor, in one write where it takes it: through
  // stdio a terminal's line buffering would make one of every kilobyte.
  int errorNumber = 0;
  if (writeToFile(STDOUT_FILENO, text, errorNumber) == text.size()) return 0;
  std::fprintf(stderr, "%.*s: write error: %s\n", static_cast<int>(program.size()), program.data(),
               std::strerror(errorNumber));
  return 1;
}

}  // namespace machine::host
