#pragma once
// GNU-style options of a command line, as getopt_long reads them: short
// options bundled or apart, long ones with "=VALUE" or the next word, "--"
// ending them, operands anywhere among them.

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace batch::host {

struct LongOption {
  const char* name;
  bool takesValue;
  int code;  // what the option reads as: its short letter, or a code above 255
};

struct ParsedArguments {
  std::vector<std::pair<int, std::string>> options;  // (code, value) in command-line order
  std::vector<std::string> operands;
  std::string error;  // empty when the words parsed: else what was wrong, for a usage line
};

// `shortOptions` as getopt takes it ("dek:"); `arguments` from argv[1] on.
ParsedArguments parseArguments(const std::string& programName, const std::vector<std::string>& arguments,
                               const std::string& shortOptions, std::span<const LongOption> longOptions);

}  // namespace batch::host
