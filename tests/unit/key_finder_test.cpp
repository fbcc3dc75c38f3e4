#include "batch/key_finder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "batch/key_finding_report.h"
#include "batch/key_password.h"
#include "control/command_line.h"
#include "runtime/failure.h"
#include "transform/line_cipher.h"

namespace batch {
namespace {

const std::vector<std::string> englishMemo = {
    "To all staff of the accounts office:",
    "The quarterly figures are due by the end of this month. Please send your",
    "sheets to Margaret before Friday, and keep a copy on your own disk as well.",
    "We have moved the meeting with the auditors to Tuesday at 10.30 in room 4;",
    "if you cannot be there, let me know and I will pass on what was said.",
    "Thank you all for the hard work over the last weeks.",
    "",
    "    J. Holloway, 12 March 1991"};

const std::vector<std::string> germanNote = {
    "Liebe Kollegen, die neue Liste ist fertig und liegt auf dem Tisch.",
    "Bitte tragt euch bis Montag ein, sonst ist es zu spaet. Danke!"};

// In capitals, read with its key sum less 32 it is lower case with its
// punctuation turned into letters: nearly as plain.
const std::vector<std::string> capitalsMemo = {"TO ALL STAFF OF THE ACCOUNTS OFFICE:",
                                               "THE FIGURES ARE DUE BY THE END OF THIS MONTH."};

std::vector<std::string> encrypted(const std::vector<std::string>& lines, int keySum) {
  std::vector<std::string> result;
  for (const std::string& line : lines) result.push_back(transform::encryptLine(line, static_cast<float>(keySum)));
  return result;
}

KeyFinding findingOf(const std::vector<std::string>& lines) {
  KeyFinder finder;
  for (const std::string& line : lines) finder.addLine(line);
  return finder.finding();
}

TEST(KeyFinder, FindsTheKeySumOfAPlainTextWithAClearMargin) {
  const struct {
    const std::vector<std::string>* text;
    int keySum;
    double leastMargin;  // points ahead of the runner-up
  } cases[] = {{&englishMemo, 0, 20},  {&englishMemo, 8, 20}, {&englishMemo, 23, 20},
               {&englishMemo, 36, 20}, {&germanNote, 17, 15}, {&capitalsMemo, 34, 8}};
  for (const auto& c : cases) {
    const KeyFinding found = findingOf(encrypted(*c.text, c.keySum));
    ASSERT_TRUE(found.best && found.runnerUp) << "key sum " << c.keySum;
    EXPECT_EQ(found.best->keySum, c.keySum);
    EXPECT_GE(found.best->score - found.runnerUp->score, c.leastMargin) << "key sum " << c.keySum;
    EXPECT_EQ(found.firstLine, c.text->front()) << "key sum " << c.keySum;
    EXPECT_FALSE(found.everyKeySumAlike);
  }
}

TEST(KeyFinder, ShortFiles) {
  const std::string line = "Lunch is moved to noon on Friday.";
  const KeyFinding oneLine = findingOf(encrypted({line}, 12));
  ASSERT_TRUE(oneLine.best);
  EXPECT_EQ(oneLine.best->keySum, 12);
  EXPECT_EQ(oneLine.firstLine, line);

  // Without a byte the cipher moves, every key sum gives the same text.
  const struct {
    std::vector<std::string> lines;
    std::string firstLine;
  } alike[] = {{{}, ""}, {{"   ", "", "\t"}, "   "}};
  for (const auto& c : alike) {
    const KeyFinding found = findingOf(c.lines);
    ASSERT_TRUE(found.best);
    EXPECT_TRUE(found.everyKeySumAlike);
    EXPECT_EQ(found.decryptingKeySums, keySumCount);
    EXPECT_EQ(found.firstLine, c.firstLine);
  }
}

TEST(KeyFinder, NoKeySumDecryptsAFileTheCipherCannotHaveMade) {
  std::vector<std::string> withPlainLine = encrypted(englishMemo, 30);
  withPlainLine.push_back("Hello, world!");  // '!' at position 13 would have been raised by at least 2
  const std::vector<std::string> cases[] = {
      {"Hello, world!"},
      withPlainLine,
      {std::string(32768, 'x')},  // longer than a line's 16-bit positions reach
  };
  for (const auto& lines : cases) {
    const KeyFinding found = findingOf(lines);
    EXPECT_FALSE(found.best) << lines.front().substr(0, 20);
    EXPECT_EQ(found.decryptingKeySums, 0);
  }
}

TEST(KeyFinder, EveryKeySumBelowTheHighestThatDecryptsCounts) {
  // 'A' (65) at position 1 allows key sums up to 65 - 33 = 32.
  const KeyFinding found = findingOf({"A"});
  EXPECT_EQ(found.decryptingKeySums, 33);
}

// The key sum the interactive program gives `password` after `name`: the
// command text made and split by its own code.
std::optional<int> interactiveKeySum(const std::string& name, const std::string& password) {
  control::CommandLine commandLine;
  commandLine.commandText = control::readCommandText(control::commandTailFromArguments({"C", name, password}));
  try {
    control::splitCommandLine(commandLine);
  } catch (const runtime::RunFailure&) {
    return std::nullopt;
  }
  return static_cast<int>(commandLine.keySum);
}

KeySumOfPassword keySumAfter(const std::string& name) {
  return [name](const std::string& password) { return interactiveKeySum(name, password); };
}

TEST(PasswordForKeySum, GivesTheKeySumThroughTheProgramsOwnSplit) {
  const std::string longName = std::string(130, 'A') + ".ZEC";
  const struct {
    std::string name;
    int keySum;
    std::optional<std::string> password;
  } cases[] = {
      {"MEMOS.ZEC", 8, "008"},      // the blank after the extension is the first character
      {"MEMOS.ZEC", 0, "000"},
      {"MEMOS.ZEC", 27, "999"},
      {"MEMOS.ZEC", 28, std::nullopt},
      {"memos.zec", 19, "199"},
      {"NOTES.ZE", 8, "0008"},      // a short extension takes the blank, so four characters count
      {"NOTES.", 36, "9999"},
      {"NOTES.ZEC1", 8, "07"},      // '1' and the blank count before the password
      {"NOTES.ZEC1", 0, std::nullopt},
      {"NOTES", 8, std::nullopt},   // no dot: the command fails whatever the password
      {longName, 8, std::nullopt},  // the command tail ends before the password
  };
  for (const auto& c : cases) {
    const std::optional<std::string> password = passwordForKeySum(c.keySum, keySumAfter(c.name));
    EXPECT_EQ(password, c.password) << c.name << " key sum " << c.keySum;
    if (password) {
      EXPECT_EQ(interactiveKeySum(c.name, *password), c.keySum) << c.name;
    }
  }
}

TEST(KeyFindingReport, SaysWhatWasFound) {
  const auto found = [](std::optional<KeyScore> best, std::optional<KeyScore> runnerUp, std::string firstLine) {
    KeyFinding finding;
    finding.best = best;
    finding.runnerUp = runnerUp;
    finding.firstLine = std::move(firstLine);
    return finding;
  };
  KeyFinding alike = found(KeyScore{0, 50}, KeyScore{1, 50}, "  ");
  alike.everyKeySumAlike = true;
  const struct {
    KeyFinding finding;
    bool utf8;
    std::string report;
  } cases[] = {
      {found(KeyScore{8, 74.25}, KeyScore{9, 41.04}, "Dear all,"), true,
       "A.ZEC: key sum 8, score 74.2 against 41.0 for key sum 9; password 008 (key sum 8)\n"
       "A.ZEC: first line: Dear all,\n"},
      {found(KeyScore{30, 70}, std::nullopt, "x"), true,
       "A.ZEC: key sum 30, score 70.0, the only key sum that decrypts it; "
       "no password typed after A.ZEC gives key sum 30 (use -k 30)\n"
       "A.ZEC: first line: x\n"},
      {found(std::nullopt, std::nullopt, ""), true, "A.ZEC: no key decrypts this file\n"},
      {alike, true, "A.ZEC: every key sum decrypts it to the same text\nA.ZEC: first line:   \n"},
      // Control bytes and code page 437 letters show as glyphs; a long line is cut.
      {found(KeyScore{1, 60}, KeyScore{2, 20}, "Caf\x82\x1b[2J\x7f"), true,
       "A.ZEC: key sum 1, score 60.0 against 20.0 for key sum 2; password 001 (key sum 1)\n"
       "A.ZEC: first line: Caf\u00e9\u2190[2J\u2302\n"},
      {found(KeyScore{1, 60}, KeyScore{2, 20}, "Caf\x82\x1b" + std::string(80, 'x')), false,
       "A.ZEC: key sum 1, score 60.0 against 20.0 for key sum 2; password 001 (key sum 1)\n"
       "A.ZEC: first line: Cafe<" + std::string(67, 'x') + "...\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(keyFindingReport("A.ZEC", c.finding, keySumAfter("A.ZEC"), c.utf8), c.report);
}

}  // namespace
}  // namespace batch
