/*
 * Draws the help text three times in the same place, its printable characters raised by 10, by 5
 * and finally by 0 codes, so that it becomes readable in the last pass. Each character is written
 * before its tone is requested, and playTone's wait for room sets the pace.
 */
#include "control/help_screen.h"

#include <string_view>

#include "control/help_text.h"
#include "machine/pc.h"
#include "runtime/failure.h"
#include "runtime/numbers.h"

namespace control {

using console::LineEnding;

namespace {

constexpr float firstOffset = 10;
constexpr float offsetStep = 5;
constexpr float toneDurationTicks = 0.03f;  // one sound unit
constexpr int helpWaitSeconds = 30;

void revealLine(console::Services& services, std::string_view line, float offset, float& lineNumber) {
  const int column = (console::TextConsole::columns - static_cast<int>(line.size())) / 2;
  services.screen.moveCursor(std::nullopt, column);
  lineNumber += 1;
  for (std::size_t j = 1; j <= line.size(); ++j) {
    // Read as unsigned, because the frame's bytes lie above 127 and a negative value would pass
    // for a control byte below.
    const int byte = static_cast<unsigned char>(line[j - 1]);
    // Blanks and control bytes show unchanged in every pass.
    const int shown = byte <= machine::pc::blank ? byte : runtime::toInteger16(byte + static_cast<double>(offset));
    if (shown > 255) runtime::raiseFailure(runtime::FailureKind::illegalFunctionCall);
    const char character = static_cast<char>(shown);
    services.screen.writeText(std::string_view(&character, 1), LineEnding::stayOnLine);
    const double frequencyHz = (static_cast<double>(lineNumber) + static_cast<double>(j)) * 100;
    services.tones.playTone(runtime::toInteger16(frequencyHz), toneDurationTicks);
  }
  services.screen.writeText("", LineEnding::endLine);
}

void revealPass(console::Services& services, float offset) {
  services.screen.moveCursor(1, 1);
  float lineNumber = 0;  // single precision on purpose: see CommandLine::keySum
  for (const std::string_view line : helpText) revealLine(services, line, offset, lineNumber);
}

}  // namespace

void runHelpScreen(console::Services& services) {
  for (float offset = firstOffset; offset >= 0; offset -= offsetStep) revealPass(services, offset);
  services.waits.waitForKey(helpWaitSeconds);
  services.end.endProgram(console::EndStep::endAtOnce);
}

}  // namespace control
