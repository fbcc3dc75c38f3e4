/*
 * Runs the teletype renderer on screens of text and checks what its bytes leave on a model of the
 * paper. A test fills cells with write(), then calls progress(), settled() or finish() on a
 * Teletype, which passes the renderer's bytes on to its Paper. The renderer and the paper both
 * carry their state from call to call, so the order of the calls is part of each case. The glyph
 * test compares the bytes themselves, because Paper counts one column a byte and a UTF-8 glyph
 * takes several.
 */
#include "machine/teletype_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using machine::TeletypeRenderer;
using machine::TextBuffer;

// Paper on a teletype: a carriage return goes back to the start of the
// line, a line feed to the next line; any other byte overprints where it lands.
class Paper {
 public:
  // ASSERT_TRUE leaves feed() alone, not the test, so the rest of the bytes is dropped and the
  // test goes on with a failure noted. Bytes from 0x80 up pass, hence the cast to unsigned.
  void feed(const std::string& bytes) {
    for (const char c : bytes) {
      ASSERT_TRUE(c == '\r' || c == '\n' || static_cast<unsigned char>(c) >= 0x20) << "control byte " << int{c};
      if (c == '\r') {
        column_ = 0;
      } else if (c == '\n') {
        // The column stays: after "ab\n" the next byte lands in the third column, so a line feed
        // sent without its carriage return shows up as an indented line.
        lines_.emplace_back();
      } else {
        std::string& line = lines_.back();
        if (line.size() <= column_) line.resize(column_ + 1, ' ');
        line[column_++] = c;
      }
    }
  }
  // Every line, trailing blanks dropped.
  std::vector<std::string> lines() const {
    std::vector<std::string> trimmed;
    // On a blank line find_last_not_of gives npos, and npos + 1 is 0, so the whole line is erased.
    for (std::string line : lines_) trimmed.push_back(line.erase(line.find_last_not_of(' ') + 1));
    return trimmed;
  }

 private:
  // One empty line, as 1 cannot become a string and is taken as a count. feed() calls
  // lines_.back() and needs it from the start.
  std::vector<std::string> lines_{1};
  std::size_t column_ = 0;
};

// Rows and columns count from 1, the text from 0. The rest of the row is filled with blanks, so a
// shorter text wipes out a longer one; what goes past the last column is cut off.
void write(TextBuffer& cells, int row, const std::string& text) {
  for (int column = 1; column <= TextBuffer::columns; ++column)
    cells.at(row, column).character =
        column <= static_cast<int>(text.size()) ? static_cast<std::uint8_t>(text[column - 1]) : ' ';
}

struct Teletype {
  TeletypeRenderer renderer{false};
  Paper paper;
  std::string sent;

  void progress(const TextBuffer& cells, int cursorRow) {
    feed([&](std::string& out) { renderer.renderProgress(cells, cursorRow, out); });
  }
  void settled(const TextBuffer& cells, int cursorRow) {
    feed([&](std::string& out) { renderer.renderSettled(cells, cursorRow, out); });
  }
  void finish() {
    feed([&](std::string& out) { renderer.finish(out); });
  }
  template <typename Render>
  void feed(Render render) {
    std::string out;
    render(out);
    sent += out;
    paper.feed(out);
  }
};

TEST(TeletypeRenderer, ProgressRowsStayInPlaceUntilTheProgramSettles) {
  TextBuffer cells;
  Teletype teletype;
  for (const std::string count : {"    12", "   340", " 1,842"}) {
    write(cells, 1, "Reading A.TXT : " + count);
    write(cells, 2, "Writing A.ZEC : " + count);
    teletype.progress(cells, 3);
    // Both rows changed, but a teletype cannot go back up, so just the row above the cursor is
    // shown, on one line that is overprinted. Row 1 appears with its last count once the screen
    // has settled.
    EXPECT_EQ(teletype.paper.lines(), std::vector<std::string>{"Writing A.ZEC : " + count});
  }
  write(cells, 4, "A.TXT is now done");
  write(cells, 5, "Type a key");
  teletype.settled(cells, 6);
  teletype.finish();
  EXPECT_EQ(teletype.paper.lines(), (std::vector<std::string>{"Reading A.TXT :  1,842", "Writing A.ZEC :  1,842", "",
                                                              "A.TXT is now done", "Type a key", ""}));
}

TEST(TeletypeRenderer, AShorterTextInPlaceLeavesNothingOfTheLongerOne) {
  TextBuffer cells;
  Teletype teletype;
  write(cells, 1, "a long first text");
  teletype.progress(cells, 2);
  write(cells, 1, "short");
  teletype.progress(cells, 2);
  // "a long first text" has 17 characters and "short" 5, so the renderer has to overprint 12
  // columns with blanks.
  EXPECT_EQ(teletype.paper.lines(), std::vector<std::string>{"short"});
}

TEST(TeletypeRenderer, TheRowAtTheCursorStandsOnTheOpenLineAndIsPrintedOnceFinished) {
  TextBuffer cells;
  Teletype teletype;
  write(cells, 1, "Hit any key");
  teletype.settled(cells, 1);
  EXPECT_EQ(teletype.paper.lines(), std::vector<std::string>{"Hit any key"});
  // With the cursor one row down, row 1 is finished by a line end and not printed a second time.
  teletype.settled(cells, 2);
  teletype.settled(cells, 2);  // nothing new: nothing sent
  EXPECT_EQ(teletype.paper.lines(), (std::vector<std::string>{"Hit any key", ""}));
}

TEST(TeletypeRenderer, RowsWrittenAgainAfterPrintingStartTheLinesAgain) {
  TextBuffer cells;
  Teletype teletype;
  write(cells, 1, "first screen");
  write(cells, 2, "second row");
  teletype.settled(cells, 3);
  cells.fillRows(1, TextBuffer::rows, machine::Cell{});
  write(cells, 2, "a new message");
  teletype.settled(cells, 3);
  // The third line is row 1, now blank: printing begins again at the top, not at the row that was
  // written. The last one is the open line.
  EXPECT_EQ(teletype.paper.lines(), (std::vector<std::string>{"first screen", "second row", "", "a new message", ""}));
}

TEST(TeletypeRenderer, AScrolledTextViewPrintsOnlyTheNewRow) {
  TextBuffer cells;
  Teletype teletype;
  for (int row = 1; row <= 24; ++row) write(cells, row, "row " + std::to_string(row));
  teletype.settled(cells, 25);
  cells.scrollUp(1, 24, machine::Cell{});
  write(cells, 24, "row 25");
  teletype.settled(cells, 25);
  const std::vector<std::string> lines = teletype.paper.lines();
  // 24 rows, the new one and the open line make 26. Printing the view afresh would give 24 + 24 +
  // 1 = 49.
  ASSERT_EQ(lines.size(), 26u);
  EXPECT_EQ(lines[23], "row 24");
  EXPECT_EQ(lines[24], "row 25");
}

TEST(TeletypeRenderer, GlyphsInTheLocalesCharacterSet) {
  TextBuffer cells;
  write(cells, 1, "\xba\x10 \x82");
  for (const bool utf8 : {true, false}) {
    // A new renderer for each character set, since one that had printed these rows would send
    // nothing new.
    TeletypeRenderer renderer(utf8);
    std::string out;
    renderer.renderSettled(cells, 2, out);
    EXPECT_EQ(out, utf8 ? "\r\xe2\x95\x91\xe2\x96\xba \xc3\xa9\r\n" : "\r|> e\r\n");
  }
}

}  // namespace
