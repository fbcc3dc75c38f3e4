/*
 * Finds the running program's directory through /proc/self/exe and resolves companion files
 * against such a directory, with an empty string standing for every failure.
 */
#include "machine/host/program_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace machine::host {

std::string programDirectory() {
  char path[PATH_MAX];
  // readlink adds no terminating null, so the string is built from the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string program(path, static_cast<std::size_t>(length));
  // Keeps the slash: "/opt/bin/tool" gives "/opt/bin/".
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

}  // namespace machine::host
