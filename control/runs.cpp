#include "control/runs.h"

#include <cstdint>

#include "machine/pc.h"
#include "runtime/failure.h"
#include "transform/direction.h"
#include "transform/line_cipher.h"

namespace control {

using commandline::CommandLine;
using console::LineEnding;
using runtime::FailureKind;
using runtime::raiseFailure;
using transform::Direction;

namespace {

constexpr int inputChannel = 1;
constexpr int outputChannel = 2;
constexpr std::int16_t lineToneHz = 100;
constexpr float encryptionToneTicks = 0.03f;
constexpr float decryptionToneTicks = 0.05f;

// The two progress rows, their formats read once for the whole run.
class ProgressRows {
 public:
  explicit ProgressRows(Direction direction)
      : direction_(direction),
        reading_(direction == Direction::encrypt ? "Reading \\      \\.\\ \\ : ###,### bytes"
                                                 : "Reading \\      \\.ZEC : ###,### bytes"),
        writing_(direction == Direction::encrypt ? "Writing \\      \\.ZEC : ###,### bytes"
                                                 : "Writing \\      \\.ZDC : ###,### bytes") {}

  void show(console::TextConsole& screen, const CommandLine& commandLine, float charCount) const {
    screen.moveCursor(1, 1);
    if (direction_ == Direction::encrypt)
      screen.writeFormatted(reading_, {commandLine.baseName, commandLine.extension, charCount});
    else
      screen.writeFormatted(reading_, {commandLine.baseName, charCount});
    screen.moveCursor(2, 1);
    screen.writeFormatted(writing_, {commandLine.baseName, charCount});
  }

 private:
  Direction direction_;
  console::FieldFormat reading_;
  console::FieldFormat writing_;
};

void showDone(console::TextConsole& screen, Direction direction, const CommandLine& commandLine) {
  const std::string masked = commandline::maskedPassword(commandLine.passwordText);
  screen.writeText("", LineEnding::endLine);
  if (direction == Direction::encrypt)
    screen.writeFormatted("\\      \\.\\ \\ is now ZeltoENcrypted with password\\     \\ in \\      \\.ZEC",
                          {commandLine.baseName, commandLine.extension, masked, commandLine.baseName});
  else
    screen.writeFormatted("\\      \\.ZEC is now ZeltoDEcrypted with password\\     \\ in \\      \\.ZDC",
                          {commandLine.baseName, masked, commandLine.baseName});
}

// Whether the copy command can carry the base name as one word: the
// interpreter splits words at a blank, a tab and its separators, and takes
// a word that begins with '/' for a switch; such a name would name other files.
bool copyCommandCarries(std::string_view baseName) {
  return baseName.find_first_of(" \t,;=+\"") == std::string_view::npos && !baseName.starts_with('/');
}

// Asks whether to copy the decrypted file to a .TXT file; Enter copies it
// through the command interpreter, any other key skips (so does Enter when
// the base name cannot be carried to the interpreter whole).
void offerConversion(console::Services& console, const std::string& baseName) {
  console.screen.writeFormatted("Convert \\      \\.ZDC to \\      \\.TXT ? (Enter=Yes/Other=No)",
                                {baseName, baseName});
  std::string answer;
  while ((answer = console.keys.readKey()).empty()) {
    if (!console.keyboard.hasKeyboard()) return;  // nothing could ever answer
    console.machine.display().present();
    console.notes.beforeKeyWait();
    console.keyboard.sleepUntil(machine::Input::noDeadlineNs);
  }
  const bool enter = answer == std::string(1, static_cast<char>(machine::pc::carriageReturn));
  if (enter && copyCommandCarries(baseName))
    console.commands.runCommand("copy " + baseName + ".ZDC " + baseName + ".TXT");
}

// The input's next line, the `lineNumber`th: a failure to read it is about
// that line (an empty input has none).
std::string_view readLineNumbered(textfile::ChannelTable& files, std::size_t lineNumber) {
  try {
    return files.readLine(inputChannel);
  } catch (runtime::RunFailure& failure) {
    if (failure.cause.line == 0 && failure.kind != FailureKind::inputPastEndOfFile) failure.cause.line = lineNumber;
    throw;
  }
}

void run(RunServices services, const CommandLine& commandLine, Direction direction) {
  const bool encrypting = direction == Direction::encrypt;
  const std::string& baseName = commandLine.baseName;
  const std::string inputName = encrypting ? baseName + "." + commandLine.extension : baseName + ".ZEC";
  services.files.openForReading(inputChannel, inputName);
  services.files.openForWriting(outputChannel, baseName + (encrypting ? ".ZEC" : ".ZDC"));

  console::TextConsole& screen = services.console.screen;
  const ProgressRows progress(direction);
  float charCount = 0;  // single precision on purpose: see CommandLine::keySum
  std::size_t lineNumber = 0;
  do {
    ++lineNumber;
    const std::string_view line = readLineNumbered(services.files, lineNumber);
    charCount = static_cast<float>(static_cast<double>(charCount) + static_cast<double>(line.size()));
    progress.show(screen, commandLine, charCount);
    services.console.tones.playTone(lineToneHz, encrypting ? encryptionToneTicks : decryptionToneTicks);
    // Transformed straight into the output block; a refused line leaves nothing there.
    const std::span<char> room = services.files.lineRoom(outputChannel, line.size());
    const std::size_t refusedColumn = encrypting ? transform::encryptLineChecked(line, commandLine.keySum, room)
                                                 : transform::decryptLineChecked(line, commandLine.keySum, room);
    if (refusedColumn != 0)
      raiseFailure(FailureKind::illegalFunctionCall,
                   {inputName,
                    std::string(encrypting ? runtime::reasons::cannotEncrypt : runtime::reasons::cannotDecrypt),
                    lineNumber, refusedColumn});
    services.files.commitLine(outputChannel);
  } while (!services.files.atEnd(inputChannel));

  // The two runs end in different orders: encryption shows its message
  // before the close (so a full disk at the close fails after it).
  if (encrypting) {
    showDone(screen, direction, commandLine);
    services.console.machine.display().present();  // shown as the PC shows it, however long the close takes
    services.files.closeAll();
  } else {
    services.files.closeAll();
    showDone(screen, direction, commandLine);
    offerConversion(services.console, baseName);
  }
}

}  // namespace

void runEncryption(RunServices services, const CommandLine& commandLine) {
  run(services, commandLine, Direction::encrypt);
}

void runDecryption(RunServices services, const CommandLine& commandLine) {
  run(services, commandLine, Direction::decrypt);
}

}  // namespace control
