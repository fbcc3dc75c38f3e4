#include "runtime/manual_line.h"

namespace runtime {

std::string manualLine(std::string_view program, std::string_view path, bool installed) {
  std::string line = "The manual: man ";
  if (path.empty()) return line.append(program).append(".\n");
  if (installed) return line.append(program).append(" (").append(path).append(").\n");
  return line.append("-l ").append(path).append("\n");
}

}  // namespace runtime
