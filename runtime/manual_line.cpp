#include "runtime/manual_line.h"

namespace runtime {

namespace {

// `path` as a shell reads it back: as it is when no character of it means
// anything to a shell, else in single quotes (a quote in it as '"'"').
std::string shellWord(std::string_view path) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
  };
  bool quoted = path.empty();
  for (const char c : path) quoted = quoted || !plain(c);
  if (!quoted) return std::string(path);
  std::string word = "'";
  for (const char c : path) word.append(c == '\'' ? std::string_view("'\"'\"'") : std::string_view(&c, 1));
  return word.append("'");
}

}  // namespace

std::string manualLine(std::string_view program, std::string_view path, bool installed) {
  std::string line = "The manual: man ";
  if (path.empty()) return line.append(program).append(".\n");
  if (installed) return line.append(program).append(" (").append(path).append(").\n");
  // A command to copy: the page of a build tree under a path with a blank still opens.
  return line.append("-l ").append(shellWord(path)).append("\n");
}

}  // namespace runtime
