/*
 * Recognises the two standard options and builds their text, but prints nothing itself:
 * standardOptionOf classifies the words, and standardOptionText returns a string for the caller to
 * write. The usage text is fixed except for its last line, which manualLine makes from the path
 * and the installed flag.
 */
#include "control/standard_options.h"

#include "runtime/manual_line.h"

namespace control {
namespace {

// ENCRYPT_VERSION comes from the build: the project's version.
constexpr std::string_view usageText =
    "Usage: encrypt E NAME.EXT PASSWORD   encrypt NAME.EXT into NAME.ZEC\n"
    "       encrypt C NAME.ZEC PASSWORD   decrypt NAME.ZEC into NAME.ZDC, then offer\n"
    "                                     to copy it to NAME.TXT\n"
    "       encrypt                       show the help screen\n"
    "\n"
    "NAME.EXT is a DOS name (8 characters, a dot, 3) in the current directory.\n"
    "The key is the sum of the digits among the first four characters after the\n"
    "extension; after a three-letter one the first is the blank before the\n"
    "password. Type the password the same way both times. ZELTOX10, as the\n"
    "screens call it, is encrypt. Any other command line shows the closing\n"
    "message. A run's exit status is always 0.\n"
    "\n"
    "Keys:\n"
    "  any key  ends a wait: the closing one, the error message's 5 seconds, the\n"
    "           help screen's 30 seconds\n"
    "  Enter    at \"Convert NAME.ZDC to NAME.TXT ?\" copies it; any other key: no\n"
    "  Ctrl+C   stops a run or the help screen at its next tone (*Break*)\n"
    "  Ctrl+S   pauses at the next tone until another key\n"
    "  Ctrl+P   switches the printer echo into LPT1.PRN on or off\n"
    "  Ctrl+Z   suspends the program; fg takes it up again\n"
    "\n"
    "encrypt --help shows this text, encrypt --version the version.\n"
    "\n"
    "The cipher protects nothing. A wrong password is not detected: it decrypts\n"
    "to garbage, so look at NAME.ZDC before Enter lets it replace NAME.TXT.\n"
    "\n";

// The compiler joins these literals, so ENCRYPT_VERSION has to be defined as a quoted string; a
// bare number would not compile.
constexpr std::string_view versionText = "encrypt " ENCRYPT_VERSION "\n";

}  // namespace

std::optional<StandardOption> standardOptionOf(const std::vector<std::string>& arguments) {
  // This test has to come first, because front() on an empty vector is undefined. A command line
  // without words gives nothing here and goes on to the help screen.
  if (arguments.size() != 1) return std::nullopt;
  if (arguments.front() == "--help") return StandardOption::help;
  if (arguments.front() == "--version") return StandardOption::version;
  return std::nullopt;
}

std::string standardOptionText(StandardOption option, std::string_view manualPath, bool installed) {
  if (option == StandardOption::version) return std::string(versionText);
  // The usage text ends with an empty line, which sets the manual line apart from it.
  return std::string(usageText) + runtime::manualLine("encrypt", manualPath, installed);
}

}  // namespace control
