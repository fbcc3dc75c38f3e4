#include "batch/key_finding_report.h"

#include "machine/cp437.h"

namespace batch {

namespace {

using Verdict = KeyFinding::Verdict;

// The part of the first line shown: about a terminal row beside its name.
constexpr std::size_t shownLineBytes = 72;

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
    return "password " + *password + " gives key sum " + sum;
  return "no password typed after " + std::string(fileName) + " gives key sum " + sum + " (use -k " + sum + ")";
}

std::string unsureWords(const KeyFinding& finding) {
  const std::string best = std::to_string(finding.keySum);
  if (finding.runnerUp)
    return "unsure of the key sum: " + best + " reads best, " + std::to_string(*finding.runnerUp) + " nearly as well";
  return "unsure of the key sum: " + best + ", the only one that decrypts it, reads hardly better than no text at all";
}

}  // namespace

std::string notFoundWords(const KeyFinding& finding) {
  switch (finding.verdict) {
    case Verdict::sure:
    case Verdict::everyKeyAlike: return {};
    case Verdict::unsure: return unsureWords(finding);
    case Verdict::noKeyDecrypts: return "no key decrypts this file";
    case Verdict::plainText: return "reads as plain text: not encrypted";
    case Verdict::notText: return "no key sum decrypts it to text";
  }
  return {};
}

std::string refusalWords(int keySum, const KeyCheck& checked) {
  std::string why;
  switch (checked.rival) {
    case KeyCheck::Rival::keySum: why = "it reads best with key sum " + std::to_string(checked.rivalKeySum); break;
    case KeyCheck::Rival::plainText: why = "it reads as plain text: not encrypted"; break;
    case KeyCheck::Rival::junk: why = "nor with any other key sum"; break;
    case KeyCheck::Rival::none: why = "no key decrypts this file"; break;
  }
  return "does not read as text with key sum " + std::to_string(keySum) + " (" + why + ")";
}

std::string keyFindingReport(std::string_view fileName, const KeyFinding& finding, const KeySumOfPassword& keySumOf,
                             bool utf8) {
  const std::string name(fileName);
  std::string report = name + ": ";
  switch (finding.verdict) {
    case Verdict::sure:
      report += "key sum " + std::to_string(finding.keySum) + ", sure (" +
                (finding.runnerUp ? "key sum " + std::to_string(*finding.runnerUp) + " next"
                                  : std::string("the only one that decrypts it")) +
                "); " + passwordText(fileName, finding.keySum, keySumOf);
      break;
    case Verdict::unsure:
      report += unsureWords(finding) + "; " + passwordText(fileName, finding.keySum, keySumOf);
      break;
    case Verdict::everyKeyAlike: report += "every key sum decrypts it to the same text"; break;
    case Verdict::noKeyDecrypts:
    case Verdict::plainText:
    case Verdict::notText: return report + notFoundWords(finding) + "\n";
  }
  return report + "\n" + name + ": first line: " + shownLine(finding.firstLine, utf8) + "\n";
}

}  // namespace batch
