#include "batch/key_finding_report.h"

#include <cstdio>

#include "machine/cp437.h"

namespace batch {

namespace {

// The part of the first line shown: about a terminal row beside its name.
constexpr std::size_t shownLineBytes = 72;

std::string scoreText(double score) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", score);
  return text;
}

std::string shownLine(std::string_view line, bool utf8) {
  std::string shown;
  for (const char byte : line.substr(0, shownLineBytes)) {
    const auto code = static_cast<unsigned char>(byte);
    if (code >= ' ' && code < 127)
      shown += byte;
    else
      shown += machine::cp437::shownGlyph(code, utf8);
  }
  if (line.size() > shownLineBytes) shown += "...";
  return shown;
}

std::string passwordText(std::string_view fileName, int keySum, const KeySumOfPassword& keySumOf) {
  const std::string sum = std::to_string(keySum);
  if (const auto password = passwordForKeySum(keySum, keySumOf))
    return "password " + *password + " (key sum " + sum + ")";
  return "no password typed after " + std::string(fileName) + " gives key sum " + sum + " (use -k " + sum + ")";
}

}  // namespace

std::string keyFindingReport(std::string_view fileName, const KeyFinding& finding, const KeySumOfPassword& keySumOf,
                             bool utf8) {
  const std::string name(fileName);
  if (!finding.best) return name + ": no key decrypts this file\n";
  std::string report = name + ": ";
  if (finding.everyKeySumAlike) {
    report += "every key sum decrypts it to the same text\n";
  } else {
    const KeyScore& best = *finding.best;
    report += "key sum " + std::to_string(best.keySum) + ", score " + scoreText(best.score);
    if (finding.runnerUp)
      report += " against " + scoreText(finding.runnerUp->score) + " for key sum " +
                std::to_string(finding.runnerUp->keySum);
    else
      report += ", the only key sum that decrypts it";
    report += "; " + passwordText(fileName, best.keySum, keySumOf) + "\n";
  }
  return report + name + ": first line: " + shownLine(finding.firstLine, utf8) + "\n";
}

}  // namespace batch
