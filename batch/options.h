#pragma once
// The batch program's command line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_services.h"

namespace batch {

enum class Action : std::uint8_t { none, decrypt, encrypt, findKey, help, version };

struct Options {
  Action action = Action::none;
  bool toText = false;        // --txt: NAME.TXT instead of NAME.ZDC
  bool utf8 = false;          // --utf8: the text in its modern form, UTF-8 with LF line ends
  bool withFoundKey = false;  // -d --find-key: each file with the key sum the finder is sure of
  bool noCheck = false;       // --no-check: -d writes results that do not read as text too
  std::optional<int> keySum;  // -k N
  SecretSource secretSource = SecretSource::terminal;
  std::string secretWhere;  // the file or descriptor number
  unsigned jobs = 0;        // 0: one a core
  std::string outputDirectory;
  bool force = false;
  bool noClobber = false;  // -n: a result that exists is left as it is
  bool verbose = false;
  bool quiet = false;
  std::string streamName;                // --name: the name a stream's key sum is taken from
  std::optional<std::string> filesFrom;  // --files-from: the file (or "-") that lists the files
  bool nulSeparated = false;             // -0: that list's names end in NUL, not newline
  std::vector<std::string> files;        // "-" alone: standard input to standard output

  bool isStream() const { return files.size() == 1 && files.front() == "-"; }
};

struct ParsedOptions {
  Options options;
  std::string usageError;  // empty when the command line is sound
};

ParsedOptions parseOptions(const std::vector<std::string>& arguments);

// The --help text.
std::string helpText();

}  // namespace batch
