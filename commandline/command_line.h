#pragma once
// The command line's rules, shared by both programs: the text typed after
// the program name, its mode letter, the split into base name, extension,
// password and key sum, and the password as the screen shows it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transform/direction.h"

namespace commandline {

struct CommandLine {
  std::string commandText;
  std::string baseName;
  std::string extension;
  std::string passwordText;
  // Single precision on purpose, like every number the program counts with
  // (keySum here, charCount in the runs, lineNumber on the help screen): the
  // sums round where the PC's did, so a count past 16,777,216 bytes shows the
  // same figure, and every step of the arithmetic gives the PC's result.
  float keySum = 0;

  // The first character of the command text, or 0 when it is empty.
  char modeLetter() const { return commandText.empty() ? '\0' : commandText.front(); }
};

// The command text from the command tail: leading blanks skipped, cut at the
// first CR or NUL, a-z changed to A-Z.
std::string readCommandText(std::string_view commandTail);

// The command tail from the words of argv: joined with single blanks and cut
// at the 126 bytes a command tail can hold.
std::string commandTailFromArguments(const std::vector<std::string>& arguments);

// The command text the program reads from the words of argv: their command
// tail, read as above.
std::string commandTextOf(const std::vector<std::string>& arguments);

// Where the password text of an E or C command stands in the command tail
// made from `arguments`: the byte offsets [begin, end); empty when there is none.
struct TailRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};
TailRange passwordInCommandTail(const std::vector<std::string>& arguments);

// Fills baseName, extension, passwordText and keySum from commandText, in
// that order; raises the failure of the split where it fails, with the
// fields set so far left as they are.
void splitCommandLine(CommandLine& commandLine);

// The key sum of the command `MODE FILENAME PASSWORD` (mode E or C), as the
// program would take it from those words: after a three-letter extension,
// the blank that follows it is the first password character. None where the
// split of that command fails (no '.', too short an extension, a '%').
std::optional<int> keySumOfCommand(char modeLetter, const std::string& fileName, const std::string& password);
// Why that split fails ("the extension needs three characters"); empty where it does not.
std::string keySumRefusal(char modeLetter, const std::string& fileName, const std::string& password);

// The mode letter of the command that runs `direction`: 'E' or 'C'.
constexpr char modeLetterOf(transform::Direction direction) {
  return direction == transform::Direction::encrypt ? 'E' : 'C';
}

// What one password character adds to the key sum; '%' fails.
int passwordCharacterValue(char character);

// The password as the screen shows it: every byte but a blank becomes '*'.
std::string maskedPassword(std::string_view passwordText);

}  // namespace commandline
