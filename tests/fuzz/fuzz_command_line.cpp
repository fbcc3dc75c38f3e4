// Any command tail through the reading of the command text and its split.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commandline/command_line.h"
#include "runtime/failure.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using fuzz::require;
using runtime::FailureKind;

bool isSplitFailure(FailureKind kind) {
  return kind == FailureKind::overflow                // no "." from position 3 on
         || kind == FailureKind::illegalFunctionCall  // too short an extension
         || kind == FailureKind::typeMismatch;        // "%" in the password
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view tail(reinterpret_cast<const char*>(data), size);
  commandline::CommandLine commandLine;
  commandLine.commandText = commandline::readCommandText(tail);
  const std::string& text = commandLine.commandText;
  require(text.empty() || text.front() != ' ', "leading blanks are skipped");
  for (const char c : text) {
    require(c != '\r' && c != '\0', "the text ends before a CR or NUL");
    require(c < 'a' || c > 'z', "letters are upper-cased");
  }

  try {
    commandline::splitCommandLine(commandLine);
  } catch (const runtime::RunFailure& failure) {
    require(isSplitFailure(failure.kind), "the split fails only in its own ways");
    return 0;
  }
  const float keySum = commandLine.keySum;
  require(keySum >= 0 && keySum <= 36 && keySum == static_cast<float>(static_cast<int>(keySum)),
          "keySum is a whole number 0 to 36");
  require(commandLine.baseName.find('.') == std::string::npos, "the base name holds no '.'");
  require(commandLine.extension.size() <= 3, "the extension holds at most 3 characters");
  // Past the mode letter and the byte after it, the pieces make up the whole text.
  const std::string joined = commandLine.baseName + "." +
                             (commandLine.extension.empty() ? std::string(" ") : commandLine.extension) +
                             commandLine.passwordText;
  require(text.size() >= 2 && text.substr(2) == joined, "the split loses nothing");
  return 0;
}
