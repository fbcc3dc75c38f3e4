/*
 * Lays the words out as the argv and option table that getopt_long expects, then loops until it
 * returns -1, gathering options, the first error and finally the operands. getopt keeps its state
 * in process-wide globals, so two parses must not overlap.
 */
#include "batch/host/long_options.h"

#include <getopt.h>

namespace batch::host {

ParsedArguments parseArguments(const std::string& programName, const std::vector<std::string>& arguments,
                               const std::string& shortOptions, std::span<const LongOption> longOptions) {
  std::vector<std::string> words{programName};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // These pointers lead into `words`, which must not change until the operands are copied out.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<option> table;
  for (const LongOption& entry : longOptions)
    table.push_back({entry.name, entry.takesValue ? required_argument : no_argument, nullptr, entry.code});
  // The all-zero entry marks the table's end for getopt_long.
  table.push_back({nullptr, 0, nullptr, 0});

  ParsedArguments parsed;
  const std::string optionString = ":" + shortOptions;  // ':' first: a missing value reads as ':', quietly
  opterr = 0;
  optind = 0;  // 0 starts getopt afresh
  const int count = static_cast<int>(argv.size()) - 1;
  for (int code; (code = ::getopt_long(count, argv.data(), optionString.c_str(), table.data(), nullptr)) != -1;) {
    const std::string word = optind >= 1 && optind - 1 < count ? argv[optind - 1] : "";
    if (code == '?' || code == ':') {
      // Only the first error is kept, though parsing goes on.
      if (parsed.error.empty()) {
        // A long option is named as it was written; a short one by its letter, wherever it stood in a bundle.
        const bool isLong = word.rfind("--", 0) == 0;
        // "--size=3" is reported as "--size"; without '=' the whole word is taken.
        const std::string which = isLong ? word.substr(0, word.find('='))
                                         : std::string("-") + static_cast<char>(optopt);
        parsed.error = code == ':' ? "option " + which + " needs a value" : "unknown option " + which;
      }
      continue;
    }
    // optarg is null for an option without a value, which is stored as an empty string.
    parsed.options.emplace_back(code, optarg ? optarg : "");
  }
  for (int i = optind; i < count; ++i) parsed.operands.emplace_back(argv[i]);
  return parsed;
}

}  // namespace batch::host
