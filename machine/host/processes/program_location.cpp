#include "machine/host/processes/program_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace machine::host {

std::string programDirectory() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string program(path, static_cast<std::size_t>(length));
  return program.substr(0, program.rfind('/') + 1);
}

std::string existingFileFrom(const std::string& directory, const std::string& relativePath) {
  if (directory.empty()) return {};
  const std::string joined = directory + (directory.back() == '/' ? "" : "/") + relativePath;
  char resolved[PATH_MAX];
  struct stat status {};
  if (::realpath(joined.c_str(), resolved) == nullptr || ::stat(resolved, &status) != 0 || !S_ISREG(status.st_mode))
    return {};
  return resolved;
}

// ENCRYPT_MANDIR_FROM_BINDIR and ENCRYPT_MANUAL_IN_BUILD come from the
// build: the install's man directory relative to its bin directory (so an
// install under any prefix finds its own), and the build tree's doc directory
// relative to the programs.
ManualPage findManualPage(const std::string& pageFile) {
  const std::string directory = programDirectory();
  std::string installed = existingFileFrom(directory, ENCRYPT_MANDIR_FROM_BINDIR "/man1/" + pageFile);
  if (!installed.empty()) return {std::move(installed), true};
  return {existingFileFrom(directory, ENCRYPT_MANUAL_IN_BUILD "/" + pageFile), false};
}

}  // namespace machine::host
