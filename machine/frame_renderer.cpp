#include "machine/frame_renderer.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "machine/cp437.h"

namespace machine {

namespace {

// The PC's colour order (black, blue, green, cyan, red, magenta, brown, grey) in ANSI numbers.
constexpr std::array<int, 8> ansiColour = {0, 4, 2, 6, 1, 5, 3, 7};

std::size_t cellIndex(int row, int column) {
  return static_cast<std::size_t>((row - 1) * TextBuffer::columns + (column - 1));
}

// Whether `count` cells are the same, compared as bytes: most rows of a frame did not change.
bool sameCells(const Cell* cells, const Cell* others, int count) {
  static_assert(std::has_unique_object_representations_v<Cell>, "a cell is its bytes");
  return std::memcmp(cells, others, static_cast<std::size_t>(count) * sizeof(Cell)) == 0;
}

}  // namespace

FrameRenderer::FrameRenderer(TerminalCodes codes, bool utf8Glyphs) : codes_(std::move(codes)) {
  for (int byte = 0; byte < 256; ++byte)
    glyphs_[static_cast<std::size_t>(byte)] = cp437::shownGlyph(static_cast<std::uint8_t>(byte), utf8Glyphs);
}

// An attribute's sequence is made when it is first needed: a screen uses a few.
const std::string& FrameRenderer::attributeCode(std::uint8_t attribute) {
  std::string& code = attributeCodes_[attribute];
  if (attributeCodeMade_[attribute]) return code;
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  const bool bright = foreground >= 8;
  code = codes_.resetAttributes;
  if (bright && codes_.colours < 16) code += codes_.bold;
  if (attribute & 0x80) code += codes_.blink;
  code +=
      codes_
          .foreground[static_cast<std::size_t>(ansiColour[foreground & 7] + (bright && codes_.colours >= 16 ? 8 : 0))];
  code += codes_.background[static_cast<std::size_t>(ansiColour[background])];
  attributeCodeMade_[attribute] = true;
  return code;
}

void FrameRenderer::resize(int rows, int columns) {
  terminalRows_ = std::max(1, rows);
  terminalColumns_ = std::max(1, columns);
  forget();
}

void FrameRenderer::forget() {
  shownUnknown_ = true;
  cursorRow_ = cursorColumn_ = 0;
  attribute_ = -1;
  visibility_ = Visibility::unknown;
}

void FrameRenderer::render(const TextBuffer& cells, const CursorView& cursor, std::string& out) {
  const bool redrawAll = shownUnknown_;
  if (redrawAll) {
    out += codes_.resetAttributes;
    out += codes_.clearScreen;
    attribute_ = -1;
    cursorRow_ = cursorColumn_ = 1;
    shownUnknown_ = false;
  }
  const std::size_t drawFrom = out.size();

  const int rows = std::min(TextBuffer::rows, terminalRows_);
  const int columns = std::min(TextBuffer::columns, terminalColumns_);
  for (int row = 1; row <= rows; ++row) {
    if (!redrawAll && sameCells(cells.rowStart(row), &shown_[cellIndex(row, 1)], columns)) continue;
    for (int column = 1; column <= columns; ++column) {
      const Cell& cell = cells.at(row, column);
      Cell& shown = shown_[cellIndex(row, column)];
      if (!redrawAll && shown == cell) continue;
      shown = cell;
      const bool lastCell = row == terminalRows_ && column == terminalColumns_;
      if (lastCell && codes_.lastCellScrolls) continue;
      moveTo(row, column, cells, out);
      setAttribute(cell.attribute, out);
      out += glyphs_[cell.character];
      if (column == terminalColumns_)
        cursorRow_ = cursorColumn_ = 0;  // the terminal waits to wrap: its cursor is unknown
      else
        ++cursorColumn_;
    }
  }

  // The cursor stays out of sight while cells are drawn, so that it does not flicker.
  if (out.size() > drawFrom && visibility_ != Visibility::hidden) {
    out.insert(drawFrom, codes_.hideCursor);
    visibility_ = Visibility::hidden;
  }
  if (cursor.visible) {
    const int row = std::clamp(cursor.row, 1, rows);
    const int column = std::clamp(cursor.column, 1, columns);
    if (row != cursorRow_ || column != cursorColumn_) {
      out += address(row, column);
      cursorRow_ = row;
      cursorColumn_ = column;
    }
    if (visibility_ != Visibility::shown) out += codes_.showCursor;
    visibility_ = Visibility::shown;
  } else if (visibility_ != Visibility::hidden) {
    out += codes_.hideCursor;
    visibility_ = Visibility::hidden;
  }
}

// Moves the terminal's cursor to a cell: stays when it is there, re-sends the
// unchanged cells in between when that is shorter than addressing the cell.
void FrameRenderer::moveTo(int row, int column, const TextBuffer& cells, std::string& out) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  const std::string& cellAddress = address(row, column);
  if (row == cursorRow_ && column > cursorColumn_) {
    std::size_t gapBytes = 0;
    bool sameAttribute = true;
    for (int between = cursorColumn_; between < column && sameAttribute; ++between) {
      const Cell& cell = cells.at(row, between);
      sameAttribute = cell.attribute == attribute_;
      gapBytes += glyphs_[cell.character].size();
    }
    if (sameAttribute && gapBytes <= cellAddress.size()) {
      for (int between = cursorColumn_; between < column; ++between) out += glyphs_[cells.at(row, between).character];
      cursorColumn_ = column;
      return;
    }
  }
  out += cellAddress;
  cursorRow_ = row;
  cursorColumn_ = column;
}

const std::string& FrameRenderer::address(int row, int column) {
  std::string& made = addresses_[cellIndex(row, column)];
  if (made.empty()) made = codes_.cursorTo(row, column);
  return made;
}

void FrameRenderer::setAttribute(std::uint8_t attribute, std::string& out) {
  if (attribute == attribute_) return;
  out += attributeCode(attribute);
  attribute_ = attribute;
}

}  // namespace machine
