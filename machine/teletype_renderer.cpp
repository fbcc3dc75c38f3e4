/*
 * Turns frames of cells into plain text by comparing them with two records of what the terminal
 * shows: printed_ up to lastPrinted_ for ended lines, openText_ and openColumns_ for the open one.
 * A progress frame changes only the open line; a settled frame ends lines and moves both records
 * on. The records hold only if the appended text reaches the terminal complete and in order.
 */
#include "machine/teletype_renderer.h"

#include <algorithm>

#include "machine/cp437.h"

namespace machine {

TeletypeRenderer::TeletypeRenderer(bool utf8Glyphs) {
  for (int byte = 0; byte < 256; ++byte)
    glyphs_[static_cast<std::size_t>(byte)] = cp437::shownGlyph(static_cast<std::uint8_t>(byte), utf8Glyphs);
}

TeletypeRenderer::Row TeletypeRenderer::rowOf(const TextBuffer& cells, int row) const {
  int columns = TextBuffer::columns;
  const auto blank = [&](int column) {
    const std::uint8_t character = cells.at(row, column).character;
    return character == ' ' || character == 0;
  };
  while (columns > 0 && blank(columns)) --columns;
  Row shown;
  // Kept beside the text because a glyph in UTF-8 may take several bytes, so the text's length is
  // not its width.
  shown.columns = columns;
  for (int column = 1; column <= columns; ++column) shown.text += glyphs_[cells.at(row, column).character];
  return shown;
}

void TeletypeRenderer::showInPlace(const Row& row, std::string& out) {
  if (row.text == openText_) return;
  openText_ = row.text;
  out += '\r';
  out += row.text;
  if (openColumns_ > row.columns) {  // blank out the rest of the longer text before, then back
    // From 8 columns to 6, two blanks cover the old end; the second copy leaves the cursor right
    // after the text.
    out.append(static_cast<std::size_t>(openColumns_ - row.columns), ' ');
    out += '\r';
    out += row.text;
  }
  openColumns_ = row.columns;
}

void TeletypeRenderer::renderProgress(const TextBuffer& cells, int cursorRow, std::string& out) {
  const int finished = std::min(cursorRow - 1, TextBuffer::rows);
  // Searched from the bottom, so the lowest changed row wins. printed_ is left alone:
  // renderSettled still has to print this row as a line.
  for (int row = finished; row >= 1; --row) {
    Row shown = rowOf(cells, row);
    if (shown.text == printed_[static_cast<std::size_t>(row)]) continue;
    showInPlace(shown, out);
    return;
  }
}

TeletypeRenderer::Rows TeletypeRenderer::rowsOf(const TextBuffer& cells, int lastRow) const {
  Rows rows;
  for (int row = 1; row <= lastRow; ++row) rows[static_cast<std::size_t>(row)] = rowOf(cells, row);
  return rows;
}

int TeletypeRenderer::firstChange(const Rows& rows, int finishedRows) const {
  int row = 1;
  // With no difference the result is one past the smaller bound, which is how renderSettled
  // recognises that nothing printed has changed.
  while (row <= std::min(finishedRows, lastPrinted_) &&
         rows[static_cast<std::size_t>(row)].text == printed_[static_cast<std::size_t>(row)])
    ++row;
  return row;
}

void TeletypeRenderer::followScroll(const Rows& rows, int finishedRows) {
  // The smallest shift that fits wins. With A, B, C printed and B, C, D in the rows, shift 1
  // matches; printed_ becomes B, C and lastPrinted_ 2, so only D is new.
  for (int shift = 1; shift < lastPrinted_; ++shift) {
    bool same = true;
    bool anyText = false;
    for (int row = 1; row + shift <= lastPrinted_ && row <= finishedRows && same; ++row) {
      const std::string& text = rows[static_cast<std::size_t>(row)].text;
      same = text == printed_[static_cast<std::size_t>(row + shift)];
      anyText = anyText || !text.empty();
    }
    // Blank rows alone match anywhere and prove no scroll.
    if (!same || !anyText) continue;
    std::move(printed_.begin() + 1 + shift, printed_.end(), printed_.begin() + 1);
    std::fill(printed_.end() - shift, printed_.end(), std::string());
    lastPrinted_ -= shift;
    return;
  }
}

void TeletypeRenderer::renderSettled(const TextBuffer& cells, int cursorRow, std::string& out) {
  const int finished = std::min(cursorRow - 1, TextBuffer::rows);
  Rows rows = rowsOf(cells, std::min(cursorRow, TextBuffer::rows));
  int first = firstChange(rows, finished);
  if (first <= std::min(finished, lastPrinted_)) {
    followScroll(rows, finished);
    first = firstChange(rows, finished);
  }
  // A printed row that changed starts the lines again there; otherwise they go on below the last one.
  const bool printedRowChanged = first <= std::min(finished, lastPrinted_);
  if (!printedRowChanged) first = lastPrinted_ + 1;
  // Blank rows below the last line wait, with lastPrinted_ unchanged, until a row with text
  // follows; then they are printed with it.
  bool anyText = false;
  for (int row = first; row <= finished && !anyText; ++row) anyText = rows[static_cast<std::size_t>(row)].columns > 0;
  if (printedRowChanged || anyText) {
    for (int row = first; row <= finished; ++row) {
      Row& shown = rows[static_cast<std::size_t>(row)];
      // If the open line already shows this row, nothing is written and the line end below
      // completes it.
      if (row == first)
        showInPlace(shown, out);  // over what the open line showed
      else
        out += shown.text;
      out += "\r\n";
      openText_.clear();
      openColumns_ = 0;
      printed_[static_cast<std::size_t>(row)] = std::move(shown.text);
    }
    // After a restart higher up, finished may be less than the old lastPrinted_; the rows below it
    // must count as unprinted again.
    std::fill(printed_.begin() + finished + 1, printed_.end(), std::string());
    lastPrinted_ = finished;
  }
  // The cursor's row lies below the finished ones, so its text was not moved out above.
  if (cursorRow <= TextBuffer::rows) showInPlace(rows[static_cast<std::size_t>(cursorRow)], out);
}

void TeletypeRenderer::finish(std::string& out) {
  if (openColumns_ > 0) out += "\r\n";
  openText_.clear();
  openColumns_ = 0;
  printed_.fill(std::string());
  lastPrinted_ = 0;
}

}  // namespace machine
