#include "tools/command_shell.h"

#include <algorithm>
#include <string>
#include <vector>

#include "machine/dos_names.h"

namespace tools {
namespace {

// What DOS takes as blanks between the words of a command line.
constexpr std::string_view separators = " \t,;=";
// The command word also ends where a switch begins ("COPY/B").
constexpr std::string_view commandWordEnds = " \t,;=/";
constexpr std::string_view copiedOne = "        1 file(s) copied";
constexpr std::string_view copiedNone = "        0 file(s) copied";

std::string_view withoutLeadingSeparators(std::string_view text) {
  const std::size_t start = text.find_first_not_of(separators);
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// The words after the command word. A '/' that begins a word, or follows a
// switch, begins a switch; inside a name it divides directories, as the
// program's own file names may.
std::vector<std::string_view> wordsOf(std::string_view text) {
  std::vector<std::string_view> words;
  for (text = withoutLeadingSeparators(text); !text.empty(); text = withoutLeadingSeparators(text)) {
    const std::string_view ends = text.front() == '/' ? commandWordEnds : separators;
    const std::size_t end = std::min(text.find_first_of(ends, 1), text.size());
    words.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return words;
}

std::string_view failureText(CopyResult result) {
  switch (result) {
    case CopyResult::sourceMissing: return "File not found";
    case CopyResult::sourceUnreadable: return "Access denied";
    case CopyResult::ontoItself: return "File cannot be copied onto itself";
    case CopyResult::targetNotWritten: return "File creation error";
    case CopyResult::diskFull: return "Insufficient disk space";
    case CopyResult::copied: break;
  }
  return {};
}

}  // namespace

void CommandShell::message(std::string_view text) { out_ << text << "\r\n" << std::flush; }

bool CommandShell::runCommand(std::string_view commandLine) {
  const std::string_view line = withoutLeadingSeparators(commandLine);
  const std::size_t wordEnd = std::min(line.find_first_of(commandWordEnds), line.size());
  const std::string word = machine::upperCase(line.substr(0, wordEnd));
  if (word == "EXIT") return false;
  if (word == "COPY")
    copy(line.substr(wordEnd));
  else if (!line.empty())
    message("Bad command or file name");
  return true;
}

// COPY SOURCE [TARGET]: the target defaults to the current directory, which
// takes the file under its own name. The copy is always binary, so /B and /V
// are taken and change nothing.
void CommandShell::copy(std::string_view arguments) {
  std::vector<std::string_view> names;
  for (const std::string_view word : wordsOf(arguments)) {
    if (word.front() != '/') {
      names.push_back(word);
      continue;
    }
    const std::string option = machine::upperCase(word);
    if (option != "/B" && option != "/V") return message("Invalid switch - " + std::string(word));
  }
  if (names.empty()) return message("Required parameter missing");
  if (names.size() > 2) return message("Too many parameters - " + std::string(names[2]));

  const CopyResult result = files_.copy(names[0], names.size() == 2 ? names[1] : ".");
  if (result == CopyResult::copied) return message(copiedOne);
  message(failureText(result));
  message(copiedNone);
}

void CommandShell::runInteractive(std::istream& in) {
  for (;;) {
    out_ << "C:\\>" << std::flush;
    std::string line;
    if (!std::getline(in, line)) return message("");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (echoInput_) message(line);
    if (!runCommand(line)) return;
    if (!withoutLeadingSeparators(line).empty()) message("");
  }
}

}  // namespace tools
