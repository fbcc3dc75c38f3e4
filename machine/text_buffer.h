#pragma once
// The PC's colour text buffer: 80 x 25 cells of character and attribute,
// plus the hardware cursor. Rows and columns count from 1.

#include <array>
#include <cstdint>
#include <string>

#include "machine/pc.h"

namespace machine {

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = pc::greyOnBlack;

  friend bool operator==(const Cell&, const Cell&) = default;
};

class TextBuffer {
 public:
  static constexpr int columns = pc::screenColumns;
  static constexpr int rows = pc::screenRows;

  Cell& at(int row, int column) { return cells_[index(row, column)]; }
  const Cell& at(int row, int column) const { return cells_[index(row, column)]; }
  // The first cell of a row; the row's cells follow it.
  const Cell* rowStart(int row) const { return &cells_[index(row, 1)]; }

  // Every cell of rows `top` to `bottom` becomes `fill`.
  void fillRows(int top, int bottom, Cell fill);
  // Rows top+1..bottom move up one row; row `bottom` becomes `fill`.
  void scrollUp(int top, int bottom, Cell fill);

  // The characters of one row as bytes, trailing blanks kept (for tests and tools).
  std::string rowText(int row) const;

 private:
  static int index(int row, int column) { return (row - 1) * columns + (column - 1); }
  std::array<Cell, columns * rows> cells_{};
};

}  // namespace machine
