/*
 * Recognises the few argument lists that are answered with text and builds that text.
 * commandOptionOf makes the choice, and its result is passed to commandOptionText, which joins the
 * version line if asked for, the usage and the manual line.
 */
#include "tools/command_options.h"

#include "runtime/manual_line.h"

namespace tools {
namespace {

// ENCRYPT_VERSION comes from the build: the project's version.
constexpr std::string_view usageText =
    "Usage: encrypt-command /C copy SOURCE [TARGET]   copy one file, byte for byte\n"
    "       encrypt-command                           a C:\\> prompt, one command a line,\n"
    "                                                 until \"exit\" or the end of input\n"
    "\n"
    "The command interpreter of encrypt: it copies NAME.ZDC to NAME.TXT after a\n"
    "decryption when COMSPEC names no other. SOURCE and TARGET are DOS names,\n"
    "drive C: being the current directory; a TARGET that is a directory, or ends\n"
    "in \\, takes the file under its own name. /B and /V are accepted; the copy is\n"
    "always binary. A command's exit status is always 0: its answer tells.\n"
    "\n"
    "encrypt-command --help or /? shows this text, --version the version.\n"
    "\n";

// Joined from adjacent literals, so ENCRYPT_VERSION must expand to a quoted string. The second
// line feed leaves a blank line before the usage.
constexpr std::string_view versionLine = "encrypt-command " ENCRYPT_VERSION "\n\n";

}  // namespace

// The match is exact and case-sensitive: "--help" gives help, while "--HELP", "--help" with a
// second word, or no arguments at all give nothing.
std::optional<CommandOption> commandOptionOf(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return std::nullopt;
  if (arguments.front() == "--help" || arguments.front() == "/?") return CommandOption::help;
  if (arguments.front() == "--version") return CommandOption::version;
  return std::nullopt;
}

std::string commandOptionText(CommandOption option, std::string_view manualPath, bool installed) {
  std::string text(option == CommandOption::version ? versionLine : "");
  return text.append(usageText).append(runtime::manualLine("encrypt-command", manualPath, installed));
}

}  // namespace tools
