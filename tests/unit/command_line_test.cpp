#include "commandline/command_line.h"

#include <gtest/gtest.h>

#include "runtime/failure.h"
#include "tests/unit/failure_of.h"

namespace commandline {
namespace {

using runtime::FailureKind;

TEST(ReadCommandText, SkipsBlanksCutsAtCrOrNulAndUpperCases) {
  const struct {
    std::string tail;
    std::string text;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"  e memos.txt 413020", "E MEMOS.TXT 413020"},
      {"\tx", "\tX"},                        // a tab is not skipped
      {"c a.b 1  ", "C A.B 1  "},            // trailing blanks stay
      {"e a\rb", "E A"},                     // cut at CR
      {std::string("e a\0b", 5), "E A"},     // cut at NUL
      {"e \x84\xe1.txt", "E \x84\xe1.TXT"},  // accented letters unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(readCommandText(c.tail), c.text) << c.tail;
}

TEST(CommandTail, JoinsWordsAndKeeps126Bytes) {
  EXPECT_EQ(commandTailFromArguments({"E", "MEMOS.TXT", "413020"}), "E MEMOS.TXT 413020");
  EXPECT_EQ(commandTailFromArguments({}), "");
  EXPECT_EQ(commandTailFromArguments({std::string(200, 'A')}).size(), 126u);
}

struct SplitCase {
  std::string commandText;
  std::string baseName;
  std::string extension;
  std::string passwordText;
  float keySum;
};

TEST(SplitCommandLine, FillsFieldsByTheDotRules) {
  const SplitCase cases[] = {
      {"E MEMOS. 4130", "MEMOS", "", "4130", 8},             // '.' and a blank: four count
      {"E MEMOS.TXT 413020", "MEMOS", "TXT", " 413020", 8},  // blank first: three count
      {"E MEMOS.TXT413020", "MEMOS", "TXT", "413020", 8},    // no blank: four count
      {"E MEMOS.TX 4130", "MEMOS", "TX ", "4130", 8},        // two letters take the blank
      {"E MEMOS.T 41302", "MEMOS", "T 4", "1302", 6},        // one letter takes a digit
      {"E MEMOS.TXT", "MEMOS", "TXT", "", 0},                // nothing after: keySum 0
      {"E MEMOS.TXT ", "MEMOS", "TXT", " ", 0},
      {"E MEMOS.TEXT 99", "MEMOS", "TEX", "T 99", 18},  // fourth letter counts 0
      {"E .TXT 1", "", "TXT", " 1", 1},                 // '.' at position 3
      {"EMEMOS.TXT 1", "EMOS", "TXT", " 1", 1},         // position 2 is lost
      {"E C:\\DOCS\\MEMOS.TXT 9", "C:\\DOCS\\MEMOS", "TXT", " 9", 9},
      {"E A.TXT  123456", "A", "TXT", "  123456", 3},  // two blanks: two count
      {"E A.TXT 1A2.9", "A", "TXT", " 1A2.9", 3},      // non-digits count 0
      {"E A.TXT 99999999", "A", "TXT", " 99999999", 27},
      {"E A.TXT9999", "A", "TXT", "9999", 36},
  };
  for (const SplitCase& c : cases) {
    CommandLine line;
    line.commandText = c.commandText;
    splitCommandLine(line);
    EXPECT_EQ(line.baseName, c.baseName) << c.commandText;
    EXPECT_EQ(line.extension, c.extension) << c.commandText;
    EXPECT_EQ(line.passwordText, c.passwordText) << c.commandText;
    EXPECT_EQ(line.keySum, c.keySum) << c.commandText;
  }
}

TEST(SplitCommandLine, FailsWithFieldsAsFarAsSet) {
  const struct {
    std::string commandText;
    FailureKind kind;
    std::string baseName;
    std::string extension;
  } cases[] = {
      {"E", FailureKind::overflow, "", ""},
      {"E MEMOS", FailureKind::overflow, "MEMOS", ""},
      {"E MEMOS 1234", FailureKind::overflow, "MEMOS 1234", ""},
      {"E MEMOS.", FailureKind::illegalFunctionCall, "MEMOS", ""},
      {"E MEMOS.T", FailureKind::illegalFunctionCall, "MEMOS", "T"},
      {"E MEMOS.TX", FailureKind::illegalFunctionCall, "MEMOS", "TX"},
      {"E MEMOS.TXT 1%2", FailureKind::typeMismatch, "MEMOS", "TXT"},
      {"E MEMOS. 123%", FailureKind::typeMismatch, "MEMOS", ""},
  };
  for (const auto& c : cases) {
    CommandLine line;
    line.commandText = c.commandText;
    EXPECT_EQ(testing_support::failureOf([&] { splitCommandLine(line); }), c.kind) << c.commandText;
    EXPECT_EQ(line.baseName, c.baseName) << c.commandText;
    EXPECT_EQ(line.extension, c.extension) << c.commandText;
  }
}

TEST(SplitCommandLine, PercentAfterTheFourthCharacterIsAccepted) {
  CommandLine line;
  line.commandText = "E A. 1234%";
  splitCommandLine(line);
  EXPECT_EQ(line.keySum, 10);
}

TEST(KeySumOfCommand, IsTheSumOfThePasswordDigitsAsTheSplitCountsThem) {
  const struct {
    char mode;
    std::string fileName;
    std::string password;
    std::optional<int> keySum;
  } cases[] = {
      {'E', "MEMOS.TXT", "413020", 8},  // the blank after TXT is the first character: 4 + 1 + 3
      {'C', "MEMOS.ZEC", "413020", 8},
      {'C', "memos.zec", "413020", 8},
      {'E', "A.B", "413020", 6},              // the extension takes "B 4": the password counts from "13020"
      {'E', "A.", "9999", 36},                // a blank right after the dot: no extension, the password follows it
      {'E', "LETTER.TX", "91", 10},           // the blank is the extension's third byte: all of "91" counts
      {'E', "README", "1234", std::nullopt},  // no '.'
      {'E', "A.TXT", "%12", std::nullopt},    // '%' among the four characters
      {'E', "A.TXT", "", 0},
      {'E', "2M.", "", std::nullopt},                              // no password is `E 2M.`: a dot at the end fails
      {'E', "A.B", "", std::nullopt},                              // `E A.B`: too short an extension
      {'E', std::string(120, 'N') + ".TXT", "999", 0},             // the 126-byte command tail cuts the password off
      {'E', std::string(130, 'N') + ".TXT", "999", std::nullopt},  // and here the dot too
  };
  for (const auto& c : cases)
    EXPECT_EQ(keySumOfCommand(c.mode, c.fileName, c.password), c.keySum) << c.fileName << " " << c.password;
}

TEST(MaskedPassword, BlanksStayEverythingElseIsAStar) {
  EXPECT_EQ(maskedPassword(" 41 3x"), " ** **");
  EXPECT_EQ(maskedPassword(""), "");
}

}  // namespace
}  // namespace commandline
