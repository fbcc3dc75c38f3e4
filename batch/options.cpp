#include "batch/options.h"

#include <array>
#include <charconv>

#include "batch/host/long_options.h"

namespace batch {

namespace {

enum Code : int {
  txtCode = 256,
  utf8Code,
  findKeyCode,
  passwordFileCode,
  passwordFdCode,
  nameCode,
  filesFromCode,
  noCheckCode,
};

constexpr std::array<batch::host::LongOption, 21> longOptions = {{
    {"decrypt", false, 'd'},
    {"encrypt", false, 'e'},
    {"find-key", false, findKeyCode},
    {"txt", false, txtCode},
    {"utf8", false, utf8Code},
    {"no-check", false, noCheckCode},
    {"key-sum", true, 'k'},
    {"password-file", true, passwordFileCode},
    {"password-fd", true, passwordFdCode},
    {"jobs", true, 'j'},
    {"output-dir", true, 'o'},
    {"force", false, 'f'},
    {"no-clobber", false, 'n'},
    {"name", true, nameCode},
    {"files-from", true, filesFromCode},
    {"null", false, '0'},
    {"verbose", false, 'v'},
    {"quiet", false, 'q'},
    {"help", false, 'h'},
    {"version", false, 'V'},
    {nullptr, false, 0},
}};

// `text` as a whole number from `lowest` to `highest`; none when it is not one.
std::optional<int> numberIn(const std::string& text, int lowest, int highest) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < lowest || value > highest)
    return std::nullopt;
  return value;
}

// Checks what the options say together; empty when they agree.
std::string contradiction(const Options& options, int actions, bool secretGiven) {
  if (options.action == Action::help || options.action == Action::version) return {};
  if (actions != 1) return "give one of -d, -e and --find-key";
  if (options.files.empty() && !options.filesFrom) return "no file given";
  if (options.filesFrom && !options.files.empty()) return "--files-from takes the place of the files";
  if (options.nulSeparated && !options.filesFrom) return "-0 goes with --files-from";
  if (options.force && options.noClobber) return "-f and -n exclude each other";
  if (options.keySum && secretGiven) return "-k and a password option exclude each other";
  if (options.toText && options.action != Action::decrypt) return "--txt goes with -d";
  if (options.utf8 && options.action == Action::findKey) return "--utf8 goes with -d or -e";
  if (options.verbose && options.quiet) return "-v and -q exclude each other";
  if ((options.action == Action::findKey || options.withFoundKey) && (options.keySum || secretGiven))
    return "--find-key takes no key sum or password";
  if (options.action == Action::findKey && (options.force || options.noClobber || !options.outputDirectory.empty()))
    return "--find-key without -d writes nothing: it takes no --force, -n or -o";
  if (options.noCheck && (options.action != Action::decrypt || options.withFoundKey))
    return "--no-check goes with -d and a key sum or password";
  for (const std::string& file : options.files)
    if (file == "-" && options.files.size() > 1) return "'-' stands alone";
  if (options.isStream() && options.withFoundKey) return "-d --find-key takes files, not a stream";
  if (!options.streamName.empty() && !options.isStream()) return "--name goes with the stream '-'";
  if (!options.streamName.empty() && options.keySum) return "--name and -k exclude each other";
  if (options.isStream() && options.action != Action::findKey && !options.keySum && options.streamName.empty())
    return "a stream has no file name for the password: give it with --name NAME.EXT, or the key sum with -k";
  if (options.isStream() && (options.force || options.noClobber || !options.outputDirectory.empty()))
    return "a stream takes no --force, -n or -o";
  return {};
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& arguments) {
  const batch::host::ParsedArguments parsed = batch::host::parseArguments(
      "encrypt-batch", arguments, "dek:j:o:fnv0qhV", std::span(longOptions.data(), longOptions.size() - 1));
  ParsedOptions result;
  if (!parsed.error.empty()) {
    result.usageError = parsed.error;
    return result;
  }
  Options& options = result.options;
  int actions = 0;
  bool findKey = false;
  bool secretGiven = false;
  bool help = false, version = false;
  for (const auto& [code, value] : parsed.options) {
    switch (code) {
      case 'd':
      case 'e':
        options.action = code == 'd' ? Action::decrypt : Action::encrypt;
        ++actions;
        break;
      case findKeyCode: findKey = true; break;
      case txtCode: options.toText = true; break;
      case noCheckCode: options.noCheck = true; break;
      case utf8Code: options.utf8 = true; break;
      case 'k':
        options.keySum = numberIn(value, 0, 36);
        if (!options.keySum) {
          result.usageError = "-k takes a key sum from 0 to 36, not '" + value + "'";
          return result;
        }
        break;
      case passwordFileCode:
      case passwordFdCode:
        if (code == passwordFdCode && !numberIn(value, 0, 1 << 20)) {
          result.usageError = "--password-fd takes a descriptor number, not '" + value + "'";
          return result;
        }
        options.secretSource = code == passwordFileCode ? SecretSource::file : SecretSource::descriptor;
        options.secretWhere = value;
        secretGiven = true;
        break;
      case 'j':
        if (const auto jobs = numberIn(value, 1, 1024)) {
          options.jobs = static_cast<unsigned>(*jobs);
          break;
        }
        result.usageError = "-j takes a number of jobs from 1 to 1024, not '" + value + "'";
        return result;
      case 'o':
      case nameCode:
      case filesFromCode:
        // An option that names a file or directory: none given is a usage error.
        if (value.empty()) {
          result.usageError = code == 'o'        ? "-o takes a directory"
                              : code == nameCode ? "--name takes a file name"
                                                 : "--files-from takes a file, or '-' for standard input";
          return result;
        }
        if (code == 'o')
          options.outputDirectory = value;
        else if (code == nameCode)
          options.streamName = value;
        else
          options.filesFrom = value;
        break;
      case 'f': options.force = true; break;
      case 'n': options.noClobber = true; break;
      case '0': options.nulSeparated = true; break;
      case 'v': options.verbose = true; break;
      case 'q': options.quiet = true; break;
      case 'h': help = true; break;
      case 'V': version = true; break;
    }
  }
  options.files = parsed.operands;
  // --find-key alone reports; with -d it gives each file its key sum.
  if (findKey && actions == 0) {
    options.action = Action::findKey;
    actions = 1;
  } else if (findKey && options.action == Action::decrypt) {
    options.withFoundKey = true;
  } else if (findKey) {
    ++actions;
  }
  if (help)
    options.action = Action::help;
  else if (version)
    options.action = Action::version;
  result.usageError = contradiction(options, actions, secretGiven);
  return result;
}

std::string helpText() {
  return "Usage: encrypt-batch -d [OPTIONS] FILE.ZEC...   decrypt each NAME.ZEC into NAME.ZDC\n"
         "       encrypt-batch -e [OPTIONS] FILE...       encrypt each NAME.EXT into NAME.ZEC\n"
         "       encrypt-batch --find-key FILE.ZEC...     the key sum that decrypts each file\n"
         "       encrypt-batch -d --find-key FILE.ZEC...  decrypt each file with the key sum found\n"
         "       encrypt-batch -d -k N - < IN > OUT       standard input to standard output\n"
         "       encrypt-batch -d --name NAME.ZEC - < IN > OUT   the same, with a password\n"
         "\n"
         "The files are read and written exactly as `encrypt` reads and writes them.\n"
         "\n"
         "  -d, --decrypt           decrypt NAME.ZEC into NAME.ZDC\n"
         "      --txt               with -d: into NAME.TXT instead\n"
         "      --utf8              the text as UTF-8 with LF line ends: -d writes it so,\n"
         "                          -e reads it so (a character code page 437 lacks is\n"
         "                          refused with its line and column)\n"
         "  -e, --encrypt           encrypt NAME.EXT into NAME.ZEC\n"
         "      --find-key          try all 37 key sums on each file and say which reads as\n"
         "                          text, if sure; with -d: decrypt with it where sure\n"
         "      --no-check          with -d: write a result even when it does not read\n"
         "                          as text with the key sum given\n"
         "  -k, --key-sum N         the key sum itself (0 to 36), instead of a password\n"
         "      --password-file F   the password is the first line of the file F\n"
         "      --password-fd N     the password is the first line read from descriptor N\n"
         "                          (otherwise it is asked on the terminal, not shown;\n"
         "                          twice for -e)\n"
         "  -j, --jobs N            N files at a time (default: one a core)\n"
         "  -o, --output-dir DIR    write the results into DIR instead of beside each file\n"
         "  -f, --force             replace results that exist\n"
         "  -n, --no-clobber        leave results that exist as they are (a resume)\n"
         "      --name NAME.EXT     the stream's key sum from the password after this name\n"
         "      --files-from FILE   the files to do, one a line, from FILE ('-': standard\n"
         "                          input)\n"
         "  -0, --null              with --files-from: the names end in NUL, not newline\n"
         "  -v, --verbose           a line for every file done\n"
         "  -q, --quiet             nothing but the errors: no warning, no summary\n"
         "  -h, --help              this text\n"
         "  -V, --version           the version\n"
         "\n"
         "Exit status: 0 when every file was done (or left, with -n; with --find-key:\n"
         "its key sum found for sure), 1 when some failed, were left unsure or the run\n"
         "was stopped, 2 for a usage error.\n";
}

}  // namespace batch
