#pragma once
// The command lines the interpreter answers with its usage instead of its
// prompt: exactly `--help`, `/?` (as DOS programs are asked) or
// `--version`, as the only argument. Anything else is a command line of the
// interpreter, as before.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

enum class CommandOption { help, version };

// Which of them `arguments` (the words after the program name) are; nothing otherwise.
std::optional<CommandOption> commandOptionOf(const std::vector<std::string>& arguments);

// The text for standard output: the usage, after the version line for
// --version. `manualPath`: where the man page is (runtime/manual_line.h).
std::string commandOptionText(CommandOption option, std::string_view manualPath, bool installed);

}  // namespace tools
