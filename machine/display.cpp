/*
 * Keeps the mode, cursor position and cursor shape; setting a mode also blanks the buffer and
 * homes the cursor before modeChanged() runs.
 */
#include "machine/machine.h"

namespace machine {

void Display::setMode(int mode) {
  mode_ = mode;
  buffer_.fillRows(1, TextBuffer::rows, Cell{' ', pc::greyOnBlack});
  cursorRow_ = 1;
  cursorColumn_ = 1;
  modeChanged();
}

void Display::setCursor(int row, int column) {
  cursorRow_ = row;
  cursorColumn_ = column;
}

void Display::setCursorShape(std::uint16_t shape) { cursorShape_ = shape; }

}  // namespace machine
