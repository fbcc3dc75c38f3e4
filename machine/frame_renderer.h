#pragma once
// Brings a terminal from what it shows to what the cell buffer holds. It
// keeps a copy of the cells the terminal shows and sends only the cells
// that differ: a cursor move where the next change is not where the
// terminal's cursor already stands, an attribute change only where the
// attribute changes. A terminal smaller than 80 x 25 shows the top-left
// part that fits; nothing ever wraps.

#include <array>
#include <bitset>
#include <cstdint>
#include <string>

#include "machine/terminal_codes.h"
#include "machine/text_buffer.h"

namespace machine {

struct CursorView {
  int row = 1;
  int column = 1;
  bool visible = false;
};

class FrameRenderer {
 public:
  // `utf8Glyphs`: code page 437 as UTF-8; otherwise plain ASCII stand-ins.
  FrameRenderer(TerminalCodes codes, bool utf8Glyphs);

  const TerminalCodes& codes() const { return codes_; }

  // The terminal's size in rows and columns; what it shows is then unknown.
  void resize(int rows, int columns);
  // What the terminal shows is unknown: the next frame clears it and draws every cell.
  void forget();

  // Appends to `out` the bytes that make the terminal show `cells` and the cursor.
  void render(const TextBuffer& cells, const CursorView& cursor, std::string& out);

 private:
  enum class Visibility : std::uint8_t { unknown, hidden, shown };

  const std::string& address(int row, int column);
  void moveTo(int row, int column, const TextBuffer& cells, std::string& out);
  void setAttribute(std::uint8_t attribute, std::string& out);
  const std::string& attributeCode(std::uint8_t attribute);

  TerminalCodes codes_;
  std::array<std::string, 256> glyphs_;
  std::array<std::string, 256> attributeCodes_;  // made when first needed
  std::bitset<256> attributeCodeMade_;
  std::array<std::string, TerminalCodes::cellCount> addresses_;  // cursor addressing, made when first needed
  std::array<Cell, TerminalCodes::cellCount> shown_{};
  bool shownUnknown_ = true;
  int terminalRows_ = TextBuffer::rows;
  int terminalColumns_ = TextBuffer::columns;
  int cursorRow_ = 0;  // where the terminal's cursor stands; 0 when unknown
  int cursorColumn_ = 0;
  int attribute_ = -1;  // the attribute in force; -1 when unknown
  Visibility visibility_ = Visibility::unknown;
};

}  // namespace machine
