#pragma once
// Shows the cell buffer on a terminal that cannot move its cursor, as a
// teletype prints it: plain text, no control sequence, only carriage
// returns and line ends. While the program writes, each frame puts the last
// finished row that changed (the cursor has gone below it) on the open
// line, rewritten in place, so rows written again and again (the progress
// rows) do not scroll. When the program settles (a wait, a child program,
// the end), every finished row not printed yet follows as a line, top to
// bottom, and the cursor's row so far stands on the open line. A row
// changed above what was printed starts the lines again from there.

#include <array>
#include <string>

#include "machine/text_buffer.h"

namespace machine {

class TeletypeRenderer {
 public:
  // `utf8Glyphs`: code page 437 as UTF-8; otherwise plain ASCII stand-ins.
  explicit TeletypeRenderer(bool utf8Glyphs);

  // Appends a frame while the program writes on: at most one row, in place.
  void renderProgress(const TextBuffer& cells, int cursorRow, std::string& out);
  // Appends every finished row not printed yet, and the cursor's row in place.
  void renderSettled(const TextBuffer& cells, int cursorRow, std::string& out);
  // Ends the open line, so that what comes next (the shell) starts on a line of
  // its own; nothing the terminal shows is known any more.
  void finish(std::string& out);

 private:
  struct Row {
    std::string text;  // the glyphs up to the last one that is not blank
    int columns = 0;
  };

  using Rows = std::array<Row, TextBuffer::rows + 1>;  // by row number

  Row rowOf(const TextBuffer& cells, int row) const;
  Rows rowsOf(const TextBuffer& cells, int lastRow) const;
  // The first of the finished rows that differs from its printed line.
  int firstChange(const Rows& rows, int finishedRows) const;
  void showInPlace(const Row& row, std::string& out);
  // The program's text view scrolled: the printed rows move up with it.
  void followScroll(const Rows& rows, int finishedRows);

  std::array<std::string, 256> glyphs_;
  std::array<std::string, TextBuffer::rows + 1> printed_;  // by row: the text last printed as a line
  int lastPrinted_ = 0;                                    // the row of the last line printed; 0 when none
  std::string openText_;                                   // what the open line shows
  int openColumns_ = 0;                                    // and how wide it is
};

}  // namespace machine
