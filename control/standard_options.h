#pragma once
// The two command lines every Linux tool answers: exactly `--help` or
// exactly `--version`, as the only word. They print their text and end
// before the program starts, so no terminal is touched. Every other
// command line keeps its DOS meaning (`--HELP`, `--help X` and `-h` show
// the closing message, as a command text that begins with neither E nor C).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace control {

// The text for standard output when `arguments` (the words after the
// program name) are one of the two; nothing otherwise.
std::optional<std::string_view> standardOptionText(const std::vector<std::string>& arguments);

}  // namespace control
