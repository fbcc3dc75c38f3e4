/*
 * Puts bytes into the display's cells, or passes them unchanged to standard output when that is
 * redirected. On the screen, the console's cursor is first pushed to the display, then moved in
 * local variables, and at the end adopted back by the console. Both writers thus continue from one
 * position.
 */
#include "console/system_output.h"

#include "machine/pc.h"

namespace console {

void SystemOutput::write(std::string_view bytes) {
  if (!streams_.outputIsConsole()) {
    streams_.write(bytes);
    return;
  }
  console_.syncDisplayCursor();
  machine::TextBuffer& cells = display_.buffer();
  int row = display_.cursorRow();
  int column = display_.cursorColumn();
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (byte) {
      case machine::pc::bell: display_.bell(); break;
      case machine::pc::backspace:
        if (column > 1) --column;
        break;
      case machine::pc::carriageReturn: column = 1; break;
      case machine::pc::lineFeed: newLine(row); break;
      default:
        cells.at(row, column).character = byte;
        // The wrap happens as soon as column 80 is filled; the console instead leaves it pending.
        if (++column > machine::TextBuffer::columns) {
          column = 1;
          newLine(row);
        }
    }
  }
  display_.setCursor(row, column);
  console_.adoptDisplayCursor();
}

// A teletype scrolls the whole screen, row 25 included, in the attribute found at the cursor.
void SystemOutput::newLine(int& row) {
  if (row < machine::TextBuffer::rows) {
    ++row;
    return;
  }
  machine::TextBuffer& cells = display_.buffer();
  const machine::Cell fill{' ', cells.at(row, 1).attribute};
  cells.scrollUp(1, machine::TextBuffer::rows, fill);
}

}  // namespace console
