/*
 * Builds an ordered list of full paths for the bundled interpreter and returns the first that
 * passes the executable check, so the order in which paths are pushed is the order of preference.
 * No state is kept: each call looks at the file system afresh.
 */
#include "machine/host/processes/interpreter_lookup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

namespace machine::host {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat status {};
  // AT_EACCESS tests the effective user and group, the ids an exec goes by, not the real ones.
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

std::string inDirectory(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.empty() || path.back() != '/') path += '/';
  return path += name;
}

std::vector<std::string> candidates(const InterpreterPlaces& places) {
  std::vector<std::string> paths;
  for (const std::string& directory : {places.programDirectory, places.installBinDirectory})
    if (!directory.empty()) paths.push_back(inDirectory(directory, bundledInterpreterName));
  if (places.pathVariable) {
    std::string_view rest = *places.pathVariable;
    while (true) {
      const std::size_t colon = rest.find(':');
      // Without a further colon substr takes the whole rest, so the last entry is handled before
      // the break: "/a::b" gives "/a", "" and "b", and only "/a" passes the test below.
      const std::string_view entry = rest.substr(0, colon);
      if (!entry.empty() && entry.front() == '/') paths.push_back(inDirectory(entry, bundledInterpreterName));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return paths;
}

}  // namespace

std::string findBundledInterpreter(const InterpreterPlaces& places) {
  const std::vector<std::string> paths = candidates(places);
  for (const std::string& path : paths)
    if (isExecutableFile(path)) return path;
  return paths.empty() ? std::string() : paths.front();
}

}  // namespace machine::host
