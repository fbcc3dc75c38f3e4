/*
 * Treats the cells as one run, row after row, so that whole rows form a single range.
 */
#include "machine/text_buffer.h"

#include <algorithm>

namespace machine {

void TextBuffer::fillRows(int top, int bottom, Cell fill) {
  // Rows 2 to 3 are indexes 80 to 239; the + 1 gives the exclusive end, 240.
  std::fill(cells_.begin() + index(top, 1), cells_.begin() + index(bottom, columns) + 1, fill);
}

void TextBuffer::scrollUp(int top, int bottom, Cell fill) {
  // With top equal to bottom this range is empty and only the fill remains.
  std::copy(cells_.begin() + index(top + 1, 1), cells_.begin() + index(bottom, columns) + 1,
            cells_.begin() + index(top, 1));
  fillRows(bottom, bottom, fill);
}

std::string TextBuffer::rowText(int row) const {
  std::string text;
  text.reserve(columns);
  for (int column = 1; column <= columns; ++column) text.push_back(static_cast<char>(at(row, column).character));
  return text;
}

}  // namespace machine
