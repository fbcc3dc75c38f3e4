#include "batch/output_name.h"

#include <algorithm>

namespace batch {

namespace {

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

std::string_view fileNameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string outputPathFor(std::string_view inputPath, std::string_view extension, std::string_view outputDirectory) {
  const std::string_view name = fileNameOf(inputPath);
  const std::size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string_view::npos && dot > 0;
  const std::string_view stem = hasExtension ? name.substr(0, dot) : name;
  // The case the name is written in: its extension's, or the whole name's when it has none.
  const std::string_view sample = hasExtension ? name.substr(dot + 1) : name;
  const bool lowerCase = std::any_of(sample.begin(), sample.end(), isLower) &&
                         std::none_of(sample.begin(), sample.end(), isUpper);
  std::string result;
  if (!outputDirectory.empty()) {
    result = outputDirectory;
    if (result.back() != '/') result += '/';
  } else {
    result = inputPath.substr(0, inputPath.size() - name.size());
  }
  result += stem;
  result += '.';
  for (const char c : extension) result += lowerCase && isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
  return result;
}

}  // namespace batch
