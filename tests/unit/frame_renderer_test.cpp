#include "machine/frame_renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "machine/cp437.h"

namespace {

using machine::Cell;
using machine::CursorView;
using machine::FrameRenderer;
using machine::TextBuffer;

// A terminal that understands the plain ANSI sequences, with auto margins:
// it records a glyph written past the right edge, which would wrap.
class ModelTerminal {
 public:
  // Cells start with an empty glyph and colours of -1, which no attribute byte can give, so a cell
  // the renderer never drew fails the comparison.
  ModelTerminal(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns)) {}

  // Position, colours and cursor state carry over between calls, but a half-received sequence does
  // not: each string must end on a whole glyph or escape sequence.
  void feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      if (bytes[i] == '\x1b') {
        i = escape(bytes, i + 1);
        continue;
      }
      const auto lead = static_cast<unsigned char>(bytes[i]);
      // The lead byte gives the UTF-8 length: "A" is one byte, "é" (C3 A9) two, "═" (E2 95 90)
      // three. Four-byte glyphs are not expected here.
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
      put(bytes.substr(i, length));
      i += length;
    }
  }

  struct Shown {
    std::string glyph;
    int foreground = -1;
    int background = -1;
  };
  const Shown& at(int row, int column) const {
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }
  bool wrapped() const { return wrapped_; }
  bool cursorVisible() const { return cursorVisible_; }
  int row() const { return row_; }
  int column() const { return column_; }

 private:
  // Takes the index of the '[' and returns the index just past the final byte. Bytes below 0x40
  // are parameters, so "[1;30H" gives "1;30" and the final 'H'.
  std::size_t escape(const std::string& bytes, std::size_t i) {
    std::string parameters;
    ++i;  // '['
    while (bytes[i] < 0x40) parameters += bytes[i++];
    const char final = bytes[i++];
    if (final == 'H') {
      row_ = column_ = 1;
      if (const auto semicolon = parameters.find(';'); semicolon != std::string::npos) {
        // std::stoi stops at the semicolon: "5;7" gives row 5, and the rest after the semicolon
        // gives column 7.
        row_ = std::stoi(parameters);
        column_ = std::stoi(parameters.substr(semicolon + 1));
      }
    } else if (final == 'J') {
      // Erased cells are blank but keep the impossible colours -1, so even a blank cell must be
      // sent again after a clear. The cursor stays where it is.
      for (Shown& cell : cells_) cell = Shown{" ", -1, -1};
    } else if (final == 'm') {
      sgr(parameters);
    } else if (parameters == "?25") {
      cursorVisible_ = final == 'h';
    }
    return i;
  }

  void sgr(const std::string& parameters) {
    // ANSI counts red as 1 and blue as 4, the PC the other way round, so 1 and 4 change places, as
    // do 3 and 6: 33 gives entry 3, which is PC colour 6, brown.
    static constexpr int pcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI number to PC colour
    std::size_t at = 0;
    // The test is <= so that an empty parameter list still makes one turn, with the value 0:
    // "ESC[m" is a reset.
    while (at <= parameters.size()) {
      const std::size_t end = std::min(parameters.find(';', at), parameters.size());
      const int value = end > at ? std::stoi(parameters.substr(at, end - at)) : 0;
      if (value == 0) foreground_ = background_ = bold_ = 0;
      // Kept apart from the colour so that bold and colour may come in either order: 1 and 33 give
      // 6 | 8 = 14 either way.
      if (value == 1) bold_ = 8;
      if (value >= 30 && value <= 37) foreground_ = pcColour[value - 30];
      if (value >= 90 && value <= 97) foreground_ = pcColour[value - 90] + 8;
      if (value >= 40 && value <= 47) background_ = pcColour[value - 40];
      at = end + 1;
    }
  }

  void put(const std::string& glyph) {
    // Filling the last column is allowed and leaves column_ one past the edge; only a further
    // glyph without a move counts as wrapped. The flag is never cleared, so one overrun in any
    // frame stays visible.
    if (column_ > columns_ || row_ > rows_) {
      wrapped_ = true;
      return;
    }
    cells_[static_cast<std::size_t>((row_ - 1) * columns_ + column_ - 1)] =
        Shown{glyph, foreground_ | bold_, background_};
    ++column_;
  }

  int rows_, columns_;
  std::vector<Shown> cells_;
  int row_ = 1, column_ = 1;
  int foreground_ = 0, background_ = 0, bold_ = 0;
  bool wrapped_ = false;
  bool cursorVisible_ = true;
};

// Compares only the area that the terminal and the buffer share. A failed ASSERT leaves this
// helper, not the test that called it.
void expectShows(const ModelTerminal& terminal, const TextBuffer& cells, int rows, int columns) {
  for (int row = 1; row <= std::min(rows, TextBuffer::rows); ++row)
    for (int column = 1; column <= std::min(columns, TextBuffer::columns); ++column) {
      const Cell& cell = cells.at(row, column);
      const ModelTerminal::Shown& shown = terminal.at(row, column);
      ASSERT_EQ(shown.glyph, machine::cp437::utf8Glyph(cell.character)) << row << "," << column;
      ASSERT_EQ(shown.foreground, cell.attribute & 15) << row << "," << column;
      // Three bits of background only: the top bit of the attribute is blink, which the model does
      // not record.
      ASSERT_EQ(shown.background, (cell.attribute >> 4) & 7) << row << "," << column;
    }
}

TEST(FrameRenderer, EveryFrameBringsTheTerminalToTheCells) {
  struct Size {
    int rows, columns;
  };
  // The same size as the buffer, smaller, larger, and one column short, where the right edge cuts
  // every row.
  for (const Size size : {Size{25, 80}, Size{10, 20}, Size{30, 100}, Size{25, 79}}) {
    FrameRenderer renderer(machine::ansiTerminalCodes(), true);
    renderer.resize(size.rows, size.columns);
    ModelTerminal terminal(size.rows, size.columns);
    TextBuffer cells;
    // A fixed seed gives the same frames on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int frame = 0; frame < 200; ++frame) {
      // A few runs of changed cells: text, control pictures, box drawing, colours.
      for (int run = 0; run < 3; ++run) {
        const int row = static_cast<int>(random() % TextBuffer::rows) + 1;
        int column = static_cast<int>(random() % TextBuffer::columns) + 1;
        // About one run in three gets a random attribute from 0 to 127, without blink; the others
        // are bright white on black.
        const auto attribute = static_cast<std::uint8_t>(random() % 3 == 0 ? random() % 128 : 15);
        // A run has 0 to 11 cells and is cut at the last column, so it never reaches into the next
        // row.
        for (int n = static_cast<int>(random() % 12); n > 0 && column <= TextBuffer::columns; --n, ++column)
          cells.at(row, column) = Cell{static_cast<std::uint8_t>(random() % 256), attribute};
      }
      std::string out;
      renderer.render(cells, CursorView{}, out);
      terminal.feed(out);
      expectShows(terminal, cells, size.rows, size.columns);
      ASSERT_FALSE(terminal.wrapped()) << size.rows << "x" << size.columns;
    }
  }
}

TEST(FrameRenderer, SendsOnlyWhatChanged) {
  FrameRenderer renderer(machine::ansiTerminalCodes(), true);
  TextBuffer cells;
  // One attribute everywhere leaves 15 in force after the first frame, which is why the later
  // expected strings for cells of attribute 15 hold no colour sequence.
  cells.fillRows(1, TextBuffer::rows, Cell{' ', 15});
  std::string out;
  renderer.render(cells, CursorView{}, out);
  EXPECT_GT(out.size(), 2000u);  // the first frame draws every cell

  out.clear();
  renderer.render(cells, CursorView{}, out);
  EXPECT_EQ(out, "");

  cells.at(1, 30) = Cell{'7', 15};
  cells.at(1, 32) = Cell{'9', 15};  // the unchanged cell between is cheaper to send than a move
  renderer.render(cells, CursorView{}, out);
  // The blank in column 31 costs one byte, while a second move, "ESC[1;32H", would cost seven.
  EXPECT_EQ(out, "\x1b[1;30H7 9");

  out.clear();
  // 0x1E is background 1 and foreground 14, that is 8 + 6. PC colour 6 is ANSI 3 and PC colour 1
  // is ANSI 4, hence bold, 33 and 44.
  cells.at(2, 1) = Cell{'A', 0x1E};
  renderer.render(cells, CursorView{}, out);
  EXPECT_EQ(out, "\x1b[2;1H\x1b[0m\x1b[1m\x1b[33m\x1b[44mA");  // bright yellow (brown + bold) on blue
}

TEST(FrameRenderer, WithoutColoursTheSameTextInTheSamePlaces) {
  for (const bool noColour : {false, true}) {
    const machine::TerminalCodes codes = machine::ansiTerminalCodes();
    FrameRenderer renderer(noColour ? machine::withoutColours(codes) : codes, true);
    ModelTerminal terminal(TextBuffer::rows, TextBuffer::columns);
    TextBuffer cells;
    // The products run from 7 to 280 and wrap at 256, so column 40 gets 24: foreground 8 on
    // background 1. Columns 19 to 36 have the blink bit set as well.
    for (int column = 1; column <= 40; ++column)
      cells.at(3, column) = Cell{static_cast<std::uint8_t>('A' + column % 26), static_cast<std::uint8_t>(column * 7)};
    std::string out;
    renderer.render(cells, CursorView{}, out);
    terminal.feed(out);
    for (int column = 1; column <= 40; ++column) {
      const int attribute = cells.at(3, column).attribute;
      EXPECT_EQ(terminal.at(3, column).glyph, std::string(1, static_cast<char>('A' + column % 26)));
      // No colour: only the brightness, as bold, on the terminal's own background.
      EXPECT_EQ(terminal.at(3, column).foreground, noColour ? attribute & 8 : attribute & 15) << column;
      EXPECT_EQ(terminal.at(3, column).background, noColour ? 0 : (attribute >> 4) & 7) << column;
    }
    // Every attribute sequence sent: reset, bold and blink alone, or a colour too.
    const std::regex attributes("\x1b\\[([0-9;]*)m");
    // Set by any parameter list other than empty, 0, 1 or 5: "33" sets it, "1" does not.
    bool colourSent = false;
    for (auto match = std::sregex_iterator(out.begin(), out.end(), attributes); match != std::sregex_iterator();
         ++match)
      colourSent |= !std::regex_match((*match)[1].str(), std::regex("[015]?"));
    EXPECT_EQ(colourSent, !noColour);
  }
}

TEST(FrameRenderer, ShowsTheCursorOnlyWhereItIsVisible) {
  FrameRenderer renderer(machine::ansiTerminalCodes(), true);
  renderer.resize(10, 20);
  ModelTerminal terminal(10, 20);
  TextBuffer cells;
  std::string out;
  // Drawing the cells moves the terminal's cursor about, so ending at 5,7 shows that the move to
  // the visible cursor comes after the last glyph.
  renderer.render(cells, CursorView{5, 7, true}, out);
  terminal.feed(out);
  EXPECT_TRUE(terminal.cursorVisible());
  EXPECT_EQ(terminal.row(), 5);
  EXPECT_EQ(terminal.column(), 7);

  out.clear();
  renderer.render(cells, CursorView{24, 80, true}, out);  // outside the small terminal: kept at its edge
  terminal.feed(out);
  EXPECT_EQ(terminal.row(), 10);
  EXPECT_EQ(terminal.column(), 20);

  out.clear();
  renderer.render(cells, CursorView{1, 1, false}, out);
  terminal.feed(out);
  EXPECT_FALSE(terminal.cursorVisible());
}

TEST(FrameRenderer, AsciiStandInsWithoutUtf8) {
  FrameRenderer renderer(machine::ansiTerminalCodes(), false);
  TextBuffer cells;
  std::string out;
  // The first frame is thrown away, so that the next one holds just the three changed cells.
  renderer.render(cells, CursorView{}, out);
  out.clear();
  // In code page 437 these are "╔", "═" and "é", expected as "+", "=" and "e". The expected string
  // has no attribute sequence, so 7 must still be in force from the first frame.
  cells.at(1, 1) = Cell{201, 7};
  cells.at(1, 2) = Cell{205, 7};
  cells.at(1, 3) = Cell{130, 7};
  renderer.render(cells, CursorView{}, out);
  EXPECT_EQ(out, "\x1b[1;1H+=e");
}

}  // namespace
