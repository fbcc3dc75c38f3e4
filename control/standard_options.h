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

enum class StandardOption { help, version };

// Which of the two `arguments` (the words after the program name) are; nothing otherwise.
std::optional<StandardOption> standardOptionOf(const std::vector<std::string>& arguments);

// The text for standard output. `manualPath`: where the man page is, for
// the usage's last line (runtime/manual_line.h).
std::string standardOptionText(StandardOption option, std::string_view manualPath, bool installed);

}  // namespace control
