#include "batch/key_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "batch/key_finding_report.h"
#include "batch/key_password.h"
#include "commandline/command_line.h"
#include "runtime/failure.h"
#include "transform/line_cipher.h"

namespace batch {
namespace {

using Verdict = KeyFinding::Verdict;

const std::vector<std::string> englishMemo = {
    "To all staff of the accounts office:",
    "The quarterly figures are due by the end of this month. Please send your",
    "sheets to Margaret before Friday, and keep a copy on your own disk as well.",
    "We have moved the meeting with the auditors to Tuesday at 10.30 in room 4;",
    "if you cannot be there, let me know and I will pass on what was said.",
    "Thank you all for the hard work over the last weeks.",
    "",
    "    J. Holloway, 12 March 1991"};

// Code page 437: \x84 is a-umlaut, \x81 u-umlaut, \xe1 sharp s, \x82 e-acute.
const std::vector<std::string> germanNote = {
    "Liebe Kollegen, die neue Liste f\x81r M\x84rz ist fertig und liegt auf dem Tisch.",
    "Bitte tragt euch bis Montag ein, sonst ist es zu sp\x84t. Gr\x81\xe1"
    "e, J\x81rgen"};
const std::vector<std::string> frenchNote = {
    "Chers coll\x8agues, la r\x82union de mardi est report\x82"
    "e \x85 jeudi.",
    "Merci de pr\x82venir le secr\x82tariat avant midi."};

// In capitals, read with its key sum less 32 it is lower case with its
// punctuation and digits turned into capitals.
const std::vector<std::string> capitalsMemo = {"TO ALL STAFF OF THE ACCOUNTS OFFICE: 12 MARCH 1991.",
                                               "THE FIGURES ARE DUE BY THE END OF THIS MONTH, PLEASE."};

const std::vector<std::string> priceList = {"PRICE LIST  1 APRIL 1991",
                                            "10-4471  Screws 4 mm, box of 200 ............   3.20",
                                            "10-4472  Screws 6 mm, box of 200 ............   4.10",
                                            "10-5510  Wall plugs, pack of 50 .............   1.95",
                                            "20-0012  Hammer, 500 g ......................  12.50",
                                            "20-0140  Saw, 550 mm ........................  18.90"};

std::vector<std::string> encrypted(const std::vector<std::string>& lines, int keySum) {
  std::vector<std::string> result;
  result.reserve(lines.size());
  for (const std::string& line : lines) result.push_back(transform::encryptLine(line, static_cast<float>(keySum)));
  return result;
}

KeyFinder finderOf(const std::vector<std::string>& lines) {
  KeyFinder finder;
  for (const std::string& line : lines) finder.addLine(line);
  return finder;
}

KeyFinding findingOf(const std::vector<std::string>& lines) { return finderOf(lines).finding(); }

TEST(KeyFinder, IsSureOfTheKeySumOfEnoughText) {
  const struct {
    const std::vector<std::string>* text;
    int keySum;
  } cases[] = {{&englishMemo, 0}, {&englishMemo, 8},   {&englishMemo, 36}, {&germanNote, 17},
               {&frenchNote, 3},  {&capitalsMemo, 34}, {&capitalsMemo, 1}, {&priceList, 13}};
  for (const auto& c : cases) {
    const KeyFinding found = findingOf(encrypted(*c.text, c.keySum));
    EXPECT_EQ(found.verdict, Verdict::sure) << c.text->front() << ", key sum " << c.keySum;
    EXPECT_EQ(found.keySum, c.keySum) << c.text->front();
    EXPECT_EQ(found.firstLine, c.text->front());
    EXPECT_GE(found.leadNats, sureLeadNats);
  }
}

TEST(KeyFinder, SaysWhatItCannotTellOrWhatTheFileIsInstead) {
  // Random bytes from a fixed generator, every code but the line ends.
  std::string junk;
  for (unsigned seed = 7; junk.size() < 60;) {
    seed = seed * 1103515245 + 12345;
    const auto byte = static_cast<char>(seed >> 24);
    if (byte != '\r' && byte != '\n') junk += byte;
  }
  std::vector<std::string> withPlainLine = encrypted(englishMemo, 30);
  withPlainLine.push_back("Hello, world!");  // '!' at position 13 would have been raised by at least 2
  const struct {
    std::vector<std::string> lines;
    Verdict verdict;
  } cases[] = {
      {encrypted({"ok"}, 9), Verdict::unsure},
      {englishMemo, Verdict::plainText},
      {{junk}, Verdict::notText},
      {{"Hello, world!"}, Verdict::noKeyDecrypts},
      {withPlainLine, Verdict::noKeyDecrypts},
      {{std::string(32768, 'x')}, Verdict::noKeyDecrypts},  // past a line's 16-bit positions
      {{}, Verdict::everyKeyAlike},
      {{"   ", "", "\t"}, Verdict::everyKeyAlike},
  };
  for (const auto& c : cases) {
    const std::string what = c.lines.empty() ? "(no line)" : c.lines.front().substr(0, 20);
    const KeyFinding found = findingOf(c.lines);
    EXPECT_EQ(found.verdict, c.verdict) << what;
    EXPECT_EQ(found.sure(), c.verdict == Verdict::everyKeyAlike) << what;
  }
  // SEE A CAR with key sum 34 reads as well as see a car with key sum 2.
  const KeyFinding lowerCase = findingOf(encrypted({"see a car"}, 2));
  EXPECT_EQ(lowerCase.verdict, Verdict::unsure);
  EXPECT_EQ(std::min(lowerCase.keySum, lowerCase.runnerUp.value_or(-1)), 2);
  EXPECT_EQ(std::max(lowerCase.keySum, lowerCase.runnerUp.value_or(-1)), 34);
}

TEST(KeyFinder, ChecksTheKeySumGiven) {
  const KeyFinder memo = finderOf(encrypted(englishMemo, 13));
  const struct {
    int keySum;
    bool readsAsText;
  } cases[] = {{13, true}, {12, false}, {14, false}, {0, false}, {30, false}};  // 30: a moved byte would fall to 32
  for (const auto& c : cases) {
    const KeyCheck checked = memo.check(c.keySum);
    EXPECT_EQ(checked.readsAsText, c.readsAsText) << "key sum " << c.keySum;
    if (!checked.readsAsText) {  // what reads best instead, for the refusal's words
      EXPECT_EQ(checked.rival, KeyCheck::Rival::keySum) << "key sum " << c.keySum;
      EXPECT_EQ(checked.rivalKeySum, 13) << "key sum " << c.keySum;
    }
  }
  // Too little text to tell: the key sum given stands.
  EXPECT_TRUE(finderOf(encrypted({"ok"}, 9)).check(10).readsAsText);
  const KeyCheck plain = finderOf(englishMemo).check(0);
  EXPECT_FALSE(plain.readsAsText);
  EXPECT_EQ(plain.rival, KeyCheck::Rival::plainText);
}

TEST(KeyFinder, ReadsAWholeFileByTheProgramsLineRules) {
  std::string bytes;
  for (const std::string& line : encrypted(germanNote, 21)) bytes += line + "\r\n";
  bytes.insert(20, 1, '\0');                   // dropped, as the program drops it
  bytes += "\x1a" + std::string(200, '\x01');  // past the end mark: not read
  const KeyFinding found = findKey(bytes);
  EXPECT_EQ(found.verdict, Verdict::sure);
  EXPECT_EQ(found.keySum, 21);
  EXPECT_EQ(found.firstLine, germanNote.front());
}

// The key sum the interactive program gives `password` after `name`: the
// command text made and split by its own code.
std::optional<int> interactiveKeySum(const std::string& name, const std::string& password) {
  commandline::CommandLine commandLine;
  commandLine.commandText = commandline::readCommandText(commandline::commandTailFromArguments({"C", name, password}));
  try {
    commandline::splitCommandLine(commandLine);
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
      {"MEMOS.ZEC", 8, "008"},  // the blank after the extension is the first character
      {"MEMOS.ZEC", 0, "000"},
      {"MEMOS.ZEC", 27, "999"},
      {"MEMOS.ZEC", 28, std::nullopt},
      {"memos.zec", 19, "199"},
      {"NOTES.ZE", 8, "0008"},  // a short extension takes the blank, so four
                                // characters count
      {"NOTES.", 36, "9999"},
      {"NOTES.ZEC1", 8, "07"},  // '1' and the blank count before the password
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
  const auto found = [](Verdict verdict, int keySum, std::optional<int> runnerUp, std::string firstLine) {
    KeyFinding finding;
    finding.verdict = verdict;
    finding.keySum = keySum;
    finding.runnerUp = runnerUp;
    finding.firstLine = std::move(firstLine);
    return finding;
  };
  const struct {
    KeyFinding finding;
    bool utf8;
    std::string report;
    std::string notFound;
  } cases[] = {
      {found(Verdict::sure, 8, 9, "Dear all,"), true,
       "A.ZEC: key sum 8, sure (key sum 9 next); password 008 gives key sum 8\nA.ZEC: first line: Dear all,\n", ""},
      {found(Verdict::sure, 30, std::nullopt, "x"), true,
       "A.ZEC: key sum 30, sure (the only one that decrypts it); no password typed after A.ZEC gives key sum 30 "
       "(use -k 30)\n"
       "A.ZEC: first line: x\n",
       ""},
      {found(Verdict::unsure, 2, 34, "see a car"), true,
       "A.ZEC: unsure of the key sum: 2 reads best, 34 nearly as well; password 002 gives key sum 2\n"
       "A.ZEC: first line: see a car\n",
       "unsure of the key sum: 2 reads best, 34 nearly as well"},
      {found(Verdict::unsure, 30, std::nullopt, "ab"), true,
       "A.ZEC: unsure of the key sum: 30, the only one that decrypts it, reads hardly better than no text at all; "
       "no password typed after A.ZEC gives key sum 30 (use -k 30)\nA.ZEC: first line: ab\n",
       "unsure of the key sum: 30, the only one that decrypts it, reads hardly better than no text at all"},
      {found(Verdict::noKeyDecrypts, 0, std::nullopt, ""), true, "A.ZEC: no key decrypts this file\n",
       "no key decrypts this file"},
      {found(Verdict::plainText, 0, std::nullopt, ""), true, "A.ZEC: reads as plain text: not encrypted\n",
       "reads as plain text: not encrypted"},
      {found(Verdict::notText, 0, std::nullopt, ""), true, "A.ZEC: no key sum decrypts it to text\n",
       "no key sum decrypts it to text"},
      {found(Verdict::everyKeyAlike, 0, std::nullopt, "  "), true,
       "A.ZEC: every key sum decrypts it to the same text\nA.ZEC: first line:   \n", ""},
      // Control bytes and code page 437 letters show as glyphs; a long line is cut.
      {found(Verdict::sure, 1, 2, "Caf\x82\x1b[2J\x7f"), true,
       "A.ZEC: key sum 1, sure (key sum 2 next); password 001 gives key sum 1\n"
       "A.ZEC: first line: Caf\u00e9\u2190[2J\u2302\n",
       ""},
      {found(Verdict::sure, 1, 2, "Caf\x82\x1b" + std::string(80, 'x')), false,
       "A.ZEC: key sum 1, sure (key sum 2 next); password 001 gives key sum 1\nA.ZEC: first line: Cafe<" +
           std::string(67, 'x') + "...\n",
       ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keyFindingReport("A.ZEC", c.finding, keySumAfter("A.ZEC"), c.utf8), c.report);
    EXPECT_EQ(notFoundWords(c.finding), c.notFound);
  }
}

TEST(KeyFindingReport, SaysWhyAKeySumIsRefused) {
  using Rival = KeyCheck::Rival;
  const struct {
    Rival rival;
    std::string refusal;
  } cases[] = {
      {Rival::keySum, "does not read as text with key sum 5 (it reads best with key sum 13)"},
      {Rival::plainText, "does not read as text with key sum 5 (it reads as plain text: not encrypted)"},
      {Rival::junk, "does not read as text with key sum 5 (nor with any other key sum)"},
      {Rival::none, "does not read as text with key sum 5 (no key decrypts this file)"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusalWords(5, KeyCheck{false, c.rival, 13}), c.refusal);
}

}  // namespace
}  // namespace batch
