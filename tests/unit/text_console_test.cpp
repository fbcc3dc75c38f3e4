/*
 * Drives the text console on a simulated machine and checks what arrives on the display, the
 * output stream and the printer. Most tests share a fixture that has already set the screen up;
 * they write through the console and read the display's buffer back. Rows run from 1 to 25 and
 * columns from 1 to 80, and a cursor at column 81 means a full row whose wrap is still to come.
 * The number tables call formatNumber directly. The last tests build a machine of their own,
 * because they redirect the output before the console exists or need other steps at the start.
 */
#include "console/text_console.h"

#include <gtest/gtest.h>

#include <cmath>

#include "console/field_format.h"
#include "machine/sim/sim_machine.h"
#include "runtime/failure.h"
#include "tests/unit/failure_of.h"

namespace console {
namespace {

using runtime::FailureKind;
using testing_support::failureOf;

using machine::sim::SimMachine;

// The constructor brings the console to the state the tests count on: text screen, bright white on
// black, blank, cursor at row 1, column 1. The fixture is built anew for each test, so nothing
// carries over.
class TextConsoleTest : public ::testing::Test {
 protected:
  TextConsoleTest() : screen(machine.display(), machine.streams(), machine.printer()) {
    screen.selectTextScreen(ColourSwitch::off, TextConsole::firstPage);
    screen.setColours(15, 0);
    screen.clearScreen();
  }

  // Gives the full row with its blanks, where index n - 1 is column n: row(1).substr(74) begins at
  // column 75.
  std::string row(int number) { return machine.display().buffer().rowText(number); }
  // A row without its trailing blanks.
  std::string text(int number) {
    std::string r = row(number);
    // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the result is empty.
    return r.substr(0, r.find_last_not_of(' ') + 1);
  }
  void expectCursor(int r, int c) const {
    EXPECT_EQ(screen.cursorRow(), r);
    EXPECT_EQ(screen.cursorColumn(), c);
  }

  // Must stay above screen: members are built in the order they are declared, and screen is built
  // from parts of this machine.
  SimMachine machine;
  TextConsole screen;
};

TEST_F(TextConsoleTest, SetUpBlanksTheScreenInBrightWhiteWithTheCursorHidden) {
  // ASSERT_EQ in the loop below stops at the first wrong cell; a screen that is wrong all over
  // would otherwise report 2,000 of them.
  EXPECT_EQ(machine.display().mode(), 2);
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(machine.display().buffer().at(r, c), (machine::Cell{' ', 15}));
  expectCursor(1, 1);
  EXPECT_EQ(machine.display().cursorShape(), TextConsole::hiddenCursorShape);
}

// The 80th byte does not move the cursor to the next row; that waits for the next write. Had it
// moved at once, the line end after it would lead to row 3 and leave an empty row between.
TEST_F(TextConsoleTest, EightyBytesLeaveThePendingWrap) {
  screen.writeText(std::string(80, 'A'), LineEnding::stayOnLine);
  expectCursor(1, 81);
  screen.writeText("", LineEnding::endLine);  // a line end moves down one row only
  expectCursor(2, 1);

  screen.writeText(std::string(80, 'B'), LineEnding::stayOnLine);
  screen.writeText("C", LineEnding::stayOnLine);  // a further byte goes to the next row
  EXPECT_EQ(text(3), "C");
  expectCursor(3, 2);
}

// A text fits when it is no longer than the columns left, 80 - column + 1: that is 6 at column 75,
// 5 at column 76 and 1 at column 80. One that does not fit is moved whole, not split.
TEST_F(TextConsoleTest, FitRuleMovesATextThatDoesNotFitToTheNextRow) {
  screen.moveCursor(1, 75);
  screen.writeText("ABCDEF", LineEnding::stayOnLine);  // 6 bytes in the last 6 columns: fits
  EXPECT_EQ(row(1).substr(74), "ABCDEF");
  screen.moveCursor(2, 76);
  screen.writeText("ABCDEF", LineEnding::stayOnLine);  // 6 > 5: starts on the next row
  EXPECT_EQ(text(3), "ABCDEF");
  screen.moveCursor(4, 80);
  screen.writeText("Z", LineEnding::stayOnLine);  // one byte at column 80 stays there
  EXPECT_EQ(row(4)[79], 'Z');
  expectCursor(4, 81);
  screen.writeText("Y", LineEnding::stayOnLine);  // at column 81 it goes to the next row
  EXPECT_EQ(text(5), "Y");
}

// Rows 1 to 24 scroll and row 25 stays. The line end after "bottom" moves it to row 23, blanks row
// 24 in the current colours and leaves the cursor on row 24; the line end from row 25 scrolls once
// more, which takes "bottom" to row 22.
TEST_F(TextConsoleTest, LineEndOnRow24ScrollsTheViewAndKeepsRow25) {
  screen.writeText("top", LineEnding::endLine);
  screen.moveCursor(25, 1);
  screen.writeText("status", LineEnding::stayOnLine);
  screen.moveCursor(24, 1);
  screen.writeText("bottom", LineEnding::endLine);
  EXPECT_EQ(text(1), "");  // the old row 1 is gone
  EXPECT_EQ(text(23), "bottom");
  EXPECT_EQ(text(24), "");
  EXPECT_EQ(machine.display().buffer().at(24, 1).attribute, 15);
  EXPECT_EQ(text(25), "status");
  expectCursor(24, 1);
  screen.moveCursor(25, 7);
  screen.writeText("", LineEnding::endLine);  // on row 25 a line end counts as on row 24
  expectCursor(24, 1);
  EXPECT_EQ(text(22), "bottom");
}

TEST_F(TextConsoleTest, ControlBytesActOrShowTheirGlyph) {
  screen.writeText(std::string("\x10\x08\x01\x1b", 4), LineEnding::stayOnLine);
  EXPECT_EQ(row(1).substr(0, 4), std::string("\x10\x08\x01\x1b", 4));  // glyphs, not actions
  // The four glyphs took columns 1 to 4, so the tab starts at column 5. Tab stops are 8 columns
  // apart, at 1, 9, 17 and so on.
  screen.writeText("\tX", LineEnding::stayOnLine);                     // tab to column 9
  EXPECT_EQ(row(1)[8], 'X');
  screen.writeText("\t", LineEnding::stayOnLine);  // from column 10 to 17
  expectCursor(1, 17);
  // Column 9 is a tab stop itself, and a tab from there still has to go on to the next one.
  screen.moveCursor(1, 9);
  screen.writeText("\t", LineEnding::stayOnLine);  // at least one blank
  expectCursor(1, 17);
  screen.writeText("\x0b", LineEnding::stayOnLine);
  expectCursor(1, 1);
  screen.writeText("\x1d", LineEnding::stayOnLine);  // left from column 1 of row 1: no move
  expectCursor(1, 1);
  // Up from row 1 does not move, two steps down lead to row 3, and one to the right leads to
  // column 2.
  screen.writeText("\x1e\x1f\x1f\x1c", LineEnding::stayOnLine);
  expectCursor(3, 2);
  screen.writeText("\a", LineEnding::stayOnLine);
  EXPECT_EQ(machine.display().bellCount(), 1);
  // Unlike 0x0b, which is checked above for the cursor alone, this byte must blank the screen as
  // well.
  screen.writeText("\x0c", LineEnding::stayOnLine);
  EXPECT_EQ(text(1), "");
  expectCursor(1, 1);
}

TEST_F(TextConsoleTest, MoveCursorChecksItsRange) {
  screen.moveCursor(25, 80);
  expectCursor(25, 80);
  // The first entry names its type, which lets the others be plain braces. Each has one value
  // outside its range, and the check after the loop shows that a refused move leaves the cursor
  // where it was.
  for (const auto& place : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}, {256, 1}, {-1, 1}})
    EXPECT_EQ(failureOf([&] { screen.moveCursor(place.first, place.second); }), FailureKind::illegalFunctionCall);
  expectCursor(25, 80);
  screen.writeText(std::string(5, 'x'), LineEnding::stayOnLine);
  // "Q" in the last column leaves the cursor at column 81 of row 3. A move that carried out the
  // pending wrap first would end on row 4.
  screen.moveCursor(3, 80);
  screen.writeText("Q", LineEnding::stayOnLine);
  screen.moveCursor(std::nullopt, 5);  // column alone keeps the row, also after the pending wrap
  expectCursor(3, 5);
}

TEST_F(TextConsoleTest, SetColoursBuildsTheAttribute) {
  // 20 is 16 + 4: the 16 becomes the blink bit, 128, and 4 stays as the text colour. Of the
  // background 9 the low three bits remain, 1, which counts 16 times. The sum is 148.
  screen.setColours(20, 9);
  EXPECT_EQ(screen.textAttribute(), 128 + 16 * 1 + 4);
  EXPECT_EQ(failureOf([&] { screen.setColours(32, 0); }), FailureKind::illegalFunctionCall);
  EXPECT_EQ(failureOf([&] { screen.setColours(0, 16); }), FailureKind::illegalFunctionCall);
  EXPECT_EQ(failureOf([&] { screen.setColours(std::nullopt, std::nullopt); }), FailureKind::illegalFunctionCall);
}

TEST_F(TextConsoleTest, WriteFormattedFillsStringAndNumberFields) {
  // A string field is as wide as its two backslashes and the blanks between them. With 6 blanks it
  // takes 8 bytes: LONGBASENAME is cut to LONGBASE and MEMOS gets three blanks. "###,###" is 7
  // wide, so 1,000,000 with its 9 characters does not fit and is shown in full after a %.
  const struct {
    const char* format;
    std::vector<FormatItem> items;
    std::string shown;
  } cases[] = {
      {"Reading \\      \\.\\ \\ : ###,### bytes", {"MEMOS", "TXT", 1234.0f}, "Reading MEMOS   .TXT :   1,234 bytes"},
      {"Reading \\      \\.\\ \\ : ###,### bytes", {"MEMOS", "", 0.0f}, "Reading MEMOS   .    :       0 bytes"},
      {"Writing \\      \\.ZEC : ###,### bytes", {"LONGBASENAME", 999999.0f}, "Writing LONGBASE.ZEC : 999,999 bytes"},
      {"Writing \\      \\.ZEC : ###,### bytes", {"A", 1000000.0f}, "Writing A       .ZEC : %1,000,000 bytes"},
      {"Writing \\      \\.ZEC : ###,### bytes", {"A", 1e9f}, "Writing A       .ZEC : % 100000E+04 bytes"},
      {"\\      \\.\\ \\ is now ZeltoENcrypted with password\\     \\ in \\      \\.ZEC",
       {"MEMOS", "TXT", " ******", "MEMOS"},
       "MEMOS   .TXT is now ZeltoENcrypted with password ****** in MEMOS   .ZEC"},
      {"\\      \\.\\ \\ is now ZeltoENcrypted with password\\     \\ in \\      \\.ZEC",
       {"MEMOS", "TXT", "***", "MEMOS"},
       "MEMOS   .TXT is now ZeltoENcrypted with password***     in MEMOS   .ZEC"},
      {"A \\ \\!", {"XY", "Z"}, "A XY !A Z  !"},  // a second item starts the format again
  };
  for (const auto& c : cases) {
    // Each row must start at the top, since the result is read from row 1. writeFormatted ends the
    // line itself, hence the cursor at row 2, column 1.
    screen.clearScreen();
    // An initializer_list cannot be built from a vector, so spell the calls out by item count.
    switch (c.items.size()) {
      case 2: screen.writeFormatted(c.format, {c.items[0], c.items[1]}); break;
      case 3: screen.writeFormatted(c.format, {c.items[0], c.items[1], c.items[2]}); break;
      case 4: screen.writeFormatted(c.format, {c.items[0], c.items[1], c.items[2], c.items[3]}); break;
    }
    EXPECT_EQ(text(1), c.shown) << c.format;
    expectCursor(2, 1);
  }
}

TEST_F(TextConsoleTest, NumberFieldTable) {
  // The field is 7 wide with grouping. Halves round away from zero, and -0.4 becomes 0 without a
  // sign. Nine digits that do not fit are still written out after the %, but from ten on six
  // digits and a power of ten take their place: 1234567890 is 123456.789 times 10^4, shown as
  // 123457E+04. The blank before the digits is where a minus sign goes.
  const struct {
    double value;
    const char* shown;
  } cases[] = {
      {0, "      0"},
      {7, "      7"},
      {999, "    999"},
      {1234, "  1,234"},
      {999999, "999,999"},
      {1e6, "%1,000,000"},
      {1e9, "% 100000E+04"},
      {0.5, "      1"},
      {2.5, "      3"},
      {-1234, " -1,234"},
      {-0.4, "      0"},
      {99999999, "%99,999,999"},
      {100000000, "%100,000,000"},
      {-1e9, "%-100000E+04"},
      {1234567890, "% 123457E+04"},
      {HUGE_VAL, "% INF"},
      // Rounding to six digits carries into a seventh: the power still counts six.
      {9999994999, "% 999999E+04"},
      {9999995000, "% 100000E+05"},
      {99999997952, "% 100000E+06"},
      {-99999997952, "%-100000E+06"},
      {-9999995000, "%-100000E+05"},
      {999999500000000, "% 100000E+10"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.value, 7, true, 0), c.shown) << c.value;
}

TEST_F(TextConsoleTest, WholeNumbersAtTheEdgeOfTheirField) {
  // The commas count towards the width: 1000 fits 4 columns without grouping and needs 5 with it.
  // A large number is not enough for the form with a power: 1e15 has 16 digits and 5 commas, fills
  // its 21 columns exactly and is written out.
  const struct {
    double value;
    int width;
    bool grouping;
    const char* shown;
  } cases[] = {
      {1000, 4, false, "1000"},
      {1000, 3, false, "%1000"},
      {1000, 4, true, "%1,000"},
      {1000, 5, true, "1,000"},
      {123, 5, false, "  123"},
      {0, 1, false, "0"},
      {-0.0, 2, true, " 0"},
      {12.5, 4, false, "  13"},
      {999999999999999, 19, true, "999,999,999,999,999"},
      {1e15, 21, true, "1,000,000,000,000,000"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.value, c.width, c.grouping, 0), c.shown) << c.value;
}

TEST_F(TextConsoleTest, WriteFormattedFailures) {
  EXPECT_EQ(failureOf([&] { screen.writeFormatted("", {"A"}); }), FailureKind::illegalFunctionCall);
  screen.clearScreen();
  // An item left over starts the format again, so a format without a field could never use one up.
  // The text appears once, and then the call fails.
  EXPECT_EQ(failureOf([&] { screen.writeFormatted("no fields", {"A"}); }), FailureKind::illegalFunctionCall);
  EXPECT_EQ(text(1), "no fields");  // written once before the failure
  screen.clearScreen();
  EXPECT_EQ(failureOf([&] { screen.writeFormatted("N: ### ok", {"text"}); }), FailureKind::typeMismatch);
  // The text before the field had been written when the type turned out wrong. text() drops the
  // blank after the colon.
  EXPECT_EQ(text(1), "N:");  // what came before stays
  EXPECT_EQ(failureOf([&] { screen.writeFormatted("S: \\ \\ ok", {1.0f}); }), FailureKind::typeMismatch);
  EXPECT_EQ(failureOf([&] { screen.writeFormatted("#########################!", {1.0f}); }),
            FailureKind::illegalFunctionCall);
}

TEST_F(TextConsoleTest, TabInsideAFieldCountsOneByteButJumps) {
  // The field is 3 bytes wide and "\tA" has 2, so one blank is added. On the screen the tab leads
  // to column 9, where A stands; the blank follows in column 10 and the bar in column 11.
  screen.writeFormatted("\\ \\|", {"\tA"});
  EXPECT_EQ(row(1).substr(0, 11), "        A |");
}

TEST(TextConsoleRouting, RedirectedOutputGetsTheTextWithCrLf) {
  SimMachine machine;
  // Comes before the console is built, so that it finds the output redirected from the start.
  machine.streams().setOutputIsConsole(false);
  TextConsole screen(machine.display(), machine.streams(), machine.printer());
  screen.selectTextScreen(ColourSwitch::off, TextConsole::firstPage);
  screen.setColours(15, 0);
  screen.clearScreen();
  screen.writeText("Hello", LineEnding::stayOnLine);
  // The length is given because the text begins with a NUL, which would otherwise end it. On the
  // stream the NUL is left out, the tab stays a tab, and "\n" becomes CR LF, followed by the CR LF
  // of the line end.
  screen.writeText(std::string("\0\t!\n", 4), LineEnding::endLine);
  screen.writeFormatted("N=###", {12.0f});  // the last character is always a literal
  EXPECT_EQ(machine.streams().output(), "Hello\t!\r\n\r\nN=12#\r\n");
  EXPECT_EQ(machine.display().buffer().rowText(1), std::string(80, ' '));  // the screen is not touched
}

// 78 bytes leave columns 79 and 80, so three more start a new line with CR LF. The console has to
// keep count of the column itself here, because the text does not go to the screen.
TEST(TextConsoleRouting, FitRuleCountsColumnsOnTheStream) {
  SimMachine machine;
  machine.streams().setOutputIsConsole(false);
  TextConsole screen(machine.display(), machine.streams(), machine.printer());
  screen.writeText(std::string(78, 'a'), LineEnding::stayOnLine);
  screen.writeText("bcd", LineEnding::stayOnLine);  // 3 > 2 columns left
  EXPECT_EQ(machine.streams().output(), std::string(78, 'a') + "\r\nbcd");
}

TEST(TextConsoleRestore, BlanksTheLastScreenAndShowsTheStartCursor) {
  SimMachine machine;
  TextConsole screen(machine.display(), machine.streams(), machine.printer());
  screen.selectTextScreen(ColourSwitch::off, TextConsole::firstPage);
  screen.writeText("bye", LineEnding::stayOnLine);
  // The checks below read the display and not the console, so the blank screen and the cursor must
  // really have reached the machine.
  screen.restoreDisplay();
  EXPECT_EQ(machine.display().mode(), machine::Display::colourTextMode);
  EXPECT_EQ(machine.display().buffer().rowText(1), std::string(80, ' '));
  EXPECT_EQ(machine.display().cursorRow(), 1);
  EXPECT_EQ(machine.display().cursorColumn(), 1);
  EXPECT_EQ(machine.display().cursorShape(), machine::Display::startCursorShape);
}

TEST(TextConsoleChild, ResumeTakesTheChildCursorAndScrollsOffRow25) {
  SimMachine machine;
  TextConsole screen(machine.display(), machine.streams(), machine.printer());
  screen.selectTextScreen(ColourSwitch::off, TextConsole::firstPage);
  screen.moveCursor(6, 1);
  screen.suspendForChild();
  EXPECT_EQ(machine.display().cursorShape(), TextConsole::normalCursorShape);
  // Stands for the child, which moves the cursor without the console's knowledge.
  // resumeAfterChild() has to take the place from the display, not its own row 6, and leaves row
  // 25 as a line end would: for row 24, column 1.
  machine.display().setCursor(25, 10);
  screen.resumeAfterChild();
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(machine.display().cursorShape(), TextConsole::hiddenCursorShape);
}

TEST(TextConsoleEcho, EveryWrittenByteGoesToThePrinter) {
  SimMachine machine;
  TextConsole screen(machine.display(), machine.streams(), machine.printer());
  screen.selectTextScreen(ColourSwitch::off, TextConsole::firstPage);
  screen.setPrinterEcho(true);
  screen.writeText("ab", LineEnding::endLine);
  screen.setPrinterEcho(false);
  screen.writeText("cd", LineEnding::endLine);
  // The line end is echoed too, as CR LF. "cd" is missing because the echo was off again by then.
  EXPECT_EQ(machine.printer().printed(), "ab\r\n");
}

}  // namespace
}  // namespace console
