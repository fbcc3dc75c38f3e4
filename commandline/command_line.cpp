#include "commandline/command_line.h"

#include <algorithm>

#include "machine/dos_names.h"
#include "runtime/failure.h"

namespace commandline {

using runtime::FailureKind;
using runtime::raiseFailure;

namespace {
constexpr std::size_t commandTailBytes = 126;
constexpr std::size_t keyCharacters = 4;  // the password characters whose digits make the key sum

// The first word of `text` from `from` on.
std::string wordAt(const std::string& text, std::size_t from) {
  if (from >= text.size()) return {};
  return text.substr(from, text.find(' ', from) - from);
}

// The password as the cause of a failure names it: as stars, as the screen
// shows it, but for the '%' signs that made it fail.
std::string passwordSubject(std::string_view passwordText) {
  const std::string_view typed =
      passwordText.substr(std::min(passwordText.find_first_not_of(' '), passwordText.size()));
  std::string subject = maskedPassword(typed);
  for (std::size_t i = 0; i < typed.size(); ++i)
    if (typed[i] == '%') subject[i] = '%';
  return subject;
}

}  // namespace

std::string commandTailFromArguments(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& word : arguments) {
    if (&word != &arguments.front()) tail += ' ';
    tail += word;
  }
  if (tail.size() > commandTailBytes) tail.resize(commandTailBytes);
  return tail;
}

std::string readCommandText(std::string_view commandTail) {
  std::size_t start = 0;
  while (start < commandTail.size() && commandTail[start] == ' ') ++start;  // blanks only, not tabs
  std::string text;
  for (std::size_t i = start; i < commandTail.size(); ++i) {
    const char c = commandTail[i];
    if (c == '\r' || c == '\0') break;
    text += machine::upperCase(c);
  }
  return text;
}

std::string commandTextOf(const std::vector<std::string>& arguments) {
  return readCommandText(commandTailFromArguments(arguments));
}

TailRange passwordInCommandTail(const std::vector<std::string>& arguments) {
  const std::string tail = commandTailFromArguments(arguments);
  CommandLine commandLine;
  commandLine.commandText = readCommandText(tail);
  if (commandLine.modeLetter() != 'E' && commandLine.modeLetter() != 'C') return {};
  try {
    splitCommandLine(commandLine);
  } catch (const runtime::RunFailure&) {  // a split that fails after the password still found it
  }
  const std::size_t leadingBlanks = tail.find_first_not_of(' ');
  const std::size_t end = leadingBlanks + commandLine.commandText.size();
  return {end - commandLine.passwordText.size(), end};
}

namespace {

// The split of the command `MODE FILENAME PASSWORD`; raises where it fails.
CommandLine splitCommandOf(char modeLetter, const std::string& fileName, const std::string& password) {
  CommandLine commandLine;
  // No password is no word: `E 2M.` is refused as typed, not taken as `E 2M. ` with a blank.
  std::vector<std::string> words{std::string(1, modeLetter), fileName};
  if (!password.empty()) words.push_back(password);
  commandLine.commandText = commandTextOf(words);
  splitCommandLine(commandLine);
  return commandLine;
}

}  // namespace

std::optional<int> keySumOfCommand(char modeLetter, const std::string& fileName, const std::string& password) {
  try {
    return static_cast<int>(splitCommandOf(modeLetter, fileName, password).keySum);
  } catch (const runtime::RunFailure&) {
    return std::nullopt;
  }
}

std::string keySumRefusal(char modeLetter, const std::string& fileName, const std::string& password) {
  try {
    splitCommandOf(modeLetter, fileName, password);
    return {};
  } catch (const runtime::RunFailure& failure) {
    return failure.cause.reason.empty() ? std::string(runtime::failureMessage(failure.kind)) : failure.cause.reason;
  }
}

std::string maskedPassword(std::string_view passwordText) {
  std::string masked(passwordText);
  for (char& c : masked)
    if (c != ' ') c = '*';
  return masked;
}

int passwordCharacterValue(char character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character == '%') raiseFailure(FailureKind::typeMismatch);
  return 0;
}

void splitCommandLine(CommandLine& commandLine) {
  const std::string& text = commandLine.commandText;
  // Positions count from 1; the scan looks from position 3 on, so the mode
  // letter and the blank after it are never examined.
  std::size_t dot = 0;
  commandLine.baseName.clear();
  for (std::size_t position = 3; position <= text.size(); ++position) {
    if (text[position - 1] == '.') {
      dot = position;
      break;
    }
    commandLine.baseName += text[position - 1];
  }
  // With no '.', the scan runs on past the end until its 16-bit position overflows.
  if (dot == 0 && text.size() < 3)
    raiseFailure(FailureKind::overflow, {{}, "no file named (encrypt E|C NAME.EXT PASSWORD)"});
  if (dot == 0) raiseFailure(FailureKind::overflow, {wordAt(text, 2), "a file name needs a '.' and an extension"});

  const auto at = [&](std::size_t position) { return position <= text.size() ? text[position - 1] : '\0'; };
  if (dot + 1 <= text.size() && at(dot + 1) == ' ') {
    commandLine.extension.clear();
    commandLine.passwordText = text.substr(dot + 1);  // what follows the blank after the dot
  } else {
    commandLine.extension = text.substr(dot, 3);  // the three bytes after the dot, as far as the text reaches
    if (text.size() < dot + 3)
      raiseFailure(FailureKind::illegalFunctionCall,
                   {commandLine.baseName + "." + commandLine.extension, "the extension needs three characters"});
    commandLine.passwordText = text.substr(dot + 3);  // what follows them, a blank after the extension included
  }

  double sum = 0;
  try {
    for (std::size_t i = 0; i < keyCharacters && i < commandLine.passwordText.size(); ++i)
      sum += passwordCharacterValue(commandLine.passwordText[i]);
  } catch (runtime::RunFailure& failure) {
    failure.cause = {passwordSubject(commandLine.passwordText),
                     "'%' may not stand among the first four password characters"};
    throw;
  }
  commandLine.keySum = static_cast<float>(sum);
}

}  // namespace commandline
