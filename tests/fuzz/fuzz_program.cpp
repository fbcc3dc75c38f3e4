// The whole program in the simulated machine, on a command line and an input
// file made from the fuzz input:
//
//   byte 0          the choices below
//   2 bytes         only with `failingFileCall`: the file call that fails, how, and when
//   bytes up to LF  what is typed after the mode letter: the name and the password
//   the rest        the bytes of the input file
//
// With no keyboard every wait without a limit ends at once. Every run must
// end with exit code 0, no file left open and at most one failure (one more
// when a file call made to fail meets the close at exit). A run that gets
// through its opens writes exactly the transformed lines the reader gives,
// up to the failure the reader or the cipher predicts (a file call made to
// fail leaves a beginning of that). An encryption that completes, decrypted
// with the same password, gives back the plain lines, each with CR LF,
// whenever the reader frames them again as they were.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commandline/command_line.h"
#include "console/command_service.h"
#include "control/program.h"
#include "machine/sim/sim_machine.h"
#include "runtime/failure.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/reference_reader.h"
#include "textfile/dos_path.h"
#include "transform/line_cipher.h"

namespace {

using fuzz::require;
using runtime::FailureKind;
using runtime::RunFailure;

// Byte 0.
constexpr std::uint8_t modeBits = 0x03;          // 0, 3: E, then C on its output; 1: C; 2: the typed text alone
constexpr std::uint8_t enterAnswers = 0x04;      // the convert prompt gets Enter, else "N"
constexpr std::uint8_t answerOnStdin = 0x08;     // ... from redirected standard input, else a key typed before
constexpr std::uint8_t typedAsWords = 0x10;      // the typed text split into words at blanks, else one argument
constexpr std::uint8_t outputRedirected = 0x20;  // standard output is not the console
constexpr std::uint8_t failingFileCall = 0x40;   // one file call fails, or one write stores less

struct Choices {
  std::uint8_t bits = 0;
  std::string typed;

  bool failsFileCall() const { return bits & failingFileCall; }

  std::vector<std::string> arguments(std::string_view modeWord) const {
    std::vector<std::string> words;
    if (!modeWord.empty()) words.emplace_back(modeWord);
    if (!(bits & typedAsWords)) {
      words.push_back(typed);
      return words;
    }
    for (std::size_t at = 0; at < typed.size();) {
      const std::size_t end = std::min(typed.find(' ', at), typed.size());
      if (end > at) words.push_back(typed.substr(at, end - at));
      at = end + 1;
    }
    return words;
  }
};

// The failures a run can meet before its line loop: the split, the names and the opens.
bool isBeforeLoopFailure(FailureKind kind) {
  switch (kind) {
    case FailureKind::overflow:
    case FailureKind::illegalFunctionCall:
    case FailureKind::typeMismatch:
    case FailureKind::badFileNameOrNumber:
    case FailureKind::badFileName:
    case FailureKind::deviceUnavailable:
    case FailureKind::badFileMode:
    case FailureKind::fileAlreadyOpen:
    case FailureKind::fileNotFound:
    case FailureKind::pathNotFound:
    case FailureKind::permissionDenied:
    case FailureKind::pathFileAccessError:
    case FailureKind::tooManyFiles: return true;
    default: return false;
  }
}

// What the line loop makes of `input`: every line the reader gives, passed
// through `transform` and ended by CR LF, up to the first failure.
struct LoopOutcome {
  std::string output;
  std::size_t lines = 0;  // written
  std::optional<FailureKind> failure;
};

template <typename Transform>
LoopOutcome expectedLoop(const std::string& input, Transform transform) {
  fuzz::ReferenceReader reader(input);
  LoopOutcome outcome;
  do {
    bool tooLong = false;
    const std::optional<std::string> line = reader.readLine(tooLong);
    if (!line || tooLong) {
      outcome.failure = line ? FailureKind::illegalFunctionCall : FailureKind::inputPastEndOfFile;
      return outcome;
    }
    try {
      outcome.output += transform(*line);
    } catch (const RunFailure& failure) {
      outcome.failure = failure.kind;
      return outcome;
    }
    outcome.output += "\r\n";
    ++outcome.lines;
  } while (!reader.atEnd());
  return outcome;
}

// The full path a name stands for in the machine, when it is a disk file on C:.
std::optional<std::string> diskPath(const std::string& name, machine::Files& files) {
  try {
    const textfile::NormalisedName normalised = textfile::normalisePath(name, files);
    if (normalised.device != textfile::DeviceWord::none || !normalised.fullPath.starts_with("C:\\"))
      return std::nullopt;
    return normalised.fullPath;
  } catch (const RunFailure&) {
    return std::nullopt;
  }
}

// Puts the input file where the run will look for it, its directories
// included; a path the simulated disk cannot hold is left out.
void placeFile(machine::sim::SimFiles& files, const std::string& fullPath, const std::string& bytes) {
  try {
    const std::string directory = fullPath.substr(0, fullPath.rfind('\\'));
    if (directory != "C:") files.addDirectory(directory);
    files.addFile(fullPath, bytes);
  } catch (const std::exception&) {
  }
}

struct RunResult {
  std::vector<RunFailure> failures;
  commandline::CommandLine commandLine;
};

// With a file call made to fail, the close at program exit may fail too
// after the trap has run: that failure ends in the failure report.
RunResult runProgram(machine::sim::SimMachine& machine, const Choices& choices, std::vector<std::string> arguments) {
  control::Program program(machine, std::move(arguments));
  int exitCode = -1;
  try {
    exitCode = program.run();
  } catch (const machine::sim::SimDeadlock&) {
    require(false, "the program never waits for an event that cannot come");
  }
  require(exitCode == 0, "the exit code is 0");
  require(machine.files().openHandles() == 0, "no file is left open");
  require(machine.files().pendingFiles() == 0, "no pending output is left");
  const auto& failures = program.services().end.failures();
  require(failures.size() <= (choices.failsFileCall() ? 2u : 1u),
          "the trap ends the program without a failure of its own");
  for (const RunFailure& failure : failures) require(failure.isOrdinary(), "failures are ordinary ones");
  return {failures, program.commandLine()};
}

// One E or C run, checked against what the split and the loop predict; the
// input file is put in place first when `input` is given. Returns the
// output file's bytes when the line loop completed.
std::optional<std::string> checkedRun(machine::sim::SimMachine& machine, const Choices& choices, char mode,
                                      const std::optional<std::string>& input) {
  const std::vector<std::string> arguments = choices.arguments(std::string(1, mode));
  commandline::CommandLine split;
  split.commandText = commandline::readCommandText(commandline::commandTailFromArguments(arguments));
  std::optional<FailureKind> splitFailure;
  try {
    commandline::splitCommandLine(split);
  } catch (const RunFailure& failure) {
    splitFailure = failure.kind;
  }

  machine::sim::SimFiles& files = machine.files();
  const bool encrypting = mode == 'E';
  const std::string& base = split.baseName;
  const auto inPath = diskPath(encrypting ? base + "." + split.extension : base + ".ZEC", files);
  const auto outPath = diskPath(base + (encrypting ? ".ZEC" : ".ZDC"), files);
  if (!splitFailure && inPath && input) placeFile(files, *inPath, *input);
  const auto inputBefore = inPath ? files.fileBytes(*inPath) : std::nullopt;
  const auto outputBefore = outPath ? files.fileBytes(*outPath) : std::nullopt;
  const int readsBefore = files.calls(machine::sim::FileCall::read);
  const std::size_t copiesBefore = machine.processes().runs().size();

  const RunResult run = runProgram(machine, choices, arguments);
  const auto onlyFailure = [&run](FailureKind kind) {
    return run.failures.size() == 1 && run.failures[0].kind == kind;
  };
  if (splitFailure) {
    require(onlyFailure(*splitFailure), "a split failure is the only one");
    return std::nullopt;
  }
  require(run.commandLine.keySum == split.keySum, "the program splits as the split does");
  if (inPath) require(files.fileBytes(*inPath) == inputBefore, "the input file is never changed");
  if (files.calls(machine::sim::FileCall::read) == readsBefore) {
    require(!run.failures.empty() && (isBeforeLoopFailure(run.failures[0].kind) || choices.failsFileCall()),
            "a run that reads nothing failed at its split, names or opens");
    return std::nullopt;
  }

  require(inputBefore && outPath, "a run reads only a disk file");
  auto output = files.fileBytes(*outPath);
  const float keySum = split.keySum;
  const LoopOutcome expected = expectedLoop(*inputBefore, [encrypting, keySum](std::string_view line) {
    return encrypting ? transform::encryptLine(line, keySum) : transform::decryptLine(line, keySum);
  });
  // A completed decryption may still meet the copy it was asked for. A base
  // name that the interpreter would split into other words or take for a
  // switch is never handed to it.
  const bool carriedWhole = base.find_first_of(" \t,;=+\"") == std::string::npos && !base.starts_with('/');
  const bool copyWanted = !encrypting && (choices.bits & enterAnswers) && carriedWhole;
  const std::size_t copyBytes = std::string_view("copy .ZDC .TXT").size() + 2 * base.size();
  const bool copyTooLong = copyWanted && copyBytes > console::CommandService::maxCommandBytes;
  // A copy command too long for the interpreter fails once the output is in
  // place, not by the file call made to fail: that run is checked as complete.
  const bool onlyTheCopyFailed = copyTooLong && !expected.failure && onlyFailure(FailureKind::illegalFunctionCall);
  if (choices.failsFileCall() && !run.failures.empty() && !onlyTheCopyFailed) {
    // A run that does not finish leaves an earlier file as it was, or what it stored.
    require(outputBefore ? output == outputBefore : output && expected.output.starts_with(*output),
            "a file call that fails keeps what was stored before it");
    return std::nullopt;
  }
  if (expected.failure) {
    require(onlyFailure(*expected.failure), "the loop fails as the reader and the cipher predict");
    // A run that does not finish leaves an earlier file as it was.
    require(output == (outputBefore ? *outputBefore : expected.output), "a failed run keeps the lines before it");
    return std::nullopt;
  }
  require(output == expected.output, "the output holds the lines the reader gives, transformed");

  const std::size_t copies = machine.processes().runs().size() - copiesBefore;
  if (copyTooLong) {
    require(onlyFailure(FailureKind::illegalFunctionCall) && copies == 0,
            "a copy command that is too long fails without a run");
  } else {
    require(run.failures.empty(), "a run the reader and the cipher let through completes");
    require(copies == (copyWanted ? 1u : 0u), "the copy runs exactly when Enter answers");
  }
  return output;
}

// The plain lines of `input` as an encryption frames them, each with CR LF,
// when the reader takes that text back as the same lines. A line that ends
// in LF (a last line, or one that LF NUL CR ends) does not come back as it
// was: the CR LF written after it reads as data, and the decryption gets it
// joined to what follows, whose positions then move.
std::optional<std::string> framedAlike(const std::string& input) {
  const auto same = [](std::string_view line) { return std::string(line); };
  const LoopOutcome written = expectedLoop(input, same);
  const LoopOutcome again = expectedLoop(written.output, same);
  if (again.failure || again.lines != written.lines || again.output != written.output) return std::nullopt;
  return written.output;
}

// The file call that fails, from two bytes: the call and its error, and how
// many calls of its kind pass first; or, with the top bit of the second
// byte, the write that stores only as many bytes as the first says.
void failFileCall(machine::sim::SimFiles& files, std::uint8_t callAndError, std::uint8_t when) {
  constexpr auto callKinds = static_cast<std::uint8_t>(machine::sim::FileCall::count);
  constexpr std::uint8_t errorKinds = static_cast<std::uint8_t>(machine::FileError::ioError);
  if (when & 0x80) {
    files.shortNextWrite(callAndError);
    return;
  }
  files.failNext(static_cast<machine::sim::FileCall>(callAndError % callKinds),
                 static_cast<machine::FileError>(1 + callAndError / callKinds % errorKinds), when % 8);
}

void answerPrompts(machine::sim::SimMachine& machine, std::uint8_t bits) {
  const bool enter = bits & enterAnswers;
  if (bits & answerOnStdin) {
    machine.streams().setInputIsConsole(false);
    machine.streams().setInput(enter ? "\r\r" : "NN");  // one answer for each run
  } else {
    const machine::KeyEvent key{machine::KeyKind::ordinary, static_cast<std::uint8_t>(enter ? 13 : 'n'),
                                static_cast<std::uint8_t>(enter ? 28 : 49)};
    machine.input().pressKey(key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t bits = data[0];
  const std::size_t headerBytes = bits & failingFileCall ? 3 : 1;
  if (size < headerBytes) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + headerBytes), size - headerBytes);
  const std::size_t lineEnd = std::min(rest.find('\n'), rest.size());
  const Choices choices{bits, std::string(rest.substr(0, lineEnd))};
  const std::string input(rest.substr(std::min(lineEnd + 1, rest.size())));

  machine::sim::SimMachine machine;
  machine.input().setHasKeyboard(false);
  if (choices.bits & outputRedirected) machine.streams().setOutputIsConsole(false);
  answerPrompts(machine, choices.bits);
  if (choices.failsFileCall()) failFileCall(machine.files(), data[1], data[2]);

  switch (choices.bits & modeBits) {
    case 1: checkedRun(machine, choices, 'C', input); break;
    case 2: {
      const RunResult run = runProgram(machine, choices, choices.arguments(""));
      const char mode = run.commandLine.modeLetter();
      require(mode == 'E' || mode == 'C' || run.failures.empty(), "without a run nothing fails");
      break;
    }
    default: {
      if (!checkedRun(machine, choices, 'E', input)) break;
      if (!(choices.bits & answerOnStdin)) answerPrompts(machine, choices.bits);
      const std::optional<std::string> decrypted = checkedRun(machine, choices, 'C', std::nullopt);
      const std::optional<std::string> plain = framedAlike(input);
      if (plain && (decrypted || !choices.failsFileCall()))
        require(decrypted == plain, "decryption with the same password gives the plain lines back");
    }
  }
  return 0;
}
