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

// Where the manual page is, for the usage's last line: `installed` where
// `man encrypt` finds it by name, else a page in the build tree; an empty
// path when none was found.
struct ManualPage {
  std::string path;
  bool installed = false;
};

// The text for standard output.
std::string standardOptionText(StandardOption option, const ManualPage& page);

}  // namespace control
