#pragma once
// The text screen: 80 x 25 cells, the cursor, the colours, plain and
// field-formatted writes. Everything the program shows goes through here.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "console/field_format.h"
#include "machine/machine.h"
#include "machine/pc.h"

namespace console {

enum class LineEnding : std::uint8_t { stayOnLine, endLine };

// The colour burst of a text mode: off gives 80-column grey text, on colour text.
enum class ColourSwitch : std::uint8_t { off, on };

// One item for a field of a format: a byte string or a 32-bit float.
using FormatItem = std::variant<std::string_view, float>;

class TextConsole {
 public:
  static constexpr int rows = machine::TextBuffer::rows;
  static constexpr int columns = machine::TextBuffer::columns;
  static constexpr int viewTop = 1;
  static constexpr int viewBottom = rows - 1;
  static constexpr std::uint16_t hiddenCursorShape = 0x2707;
  static constexpr std::uint16_t normalCursorShape = 0x0707;
  static constexpr int firstPage = 0;

  TextConsole(machine::Display& display, machine::StandardStreams& streams, machine::Printer& printer);

  void selectTextScreen(ColourSwitch colourSwitch, int activePage);
  void setColours(std::optional<int> foreground, std::optional<int> background);
  void clearScreen();
  void moveCursor(std::optional<int> row, std::optional<int> column);
  void writeText(std::string_view text, LineEnding ending);
  void writeFormatted(std::string_view format, std::initializer_list<FormatItem> items);
  void writeFormatted(const FieldFormat& format, std::initializer_list<FormatItem> items);
  void suspendForChild();
  void resumeAfterChild();
  void restoreDisplay();

  // Test seam: what the unit tests look at; the program never asks.
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  std::uint8_t textAttribute() const { return textAttribute_; }

  // The keyboard watch's echo switch: every byte written also goes to the printer.
  void setPrinterEcho(bool on) { printerEcho_ = on; }
  bool printerEcho() const { return printerEcho_; }
  // Runs before the bell byte sounds (the tone service waits for silence there).
  void setBeforeBell(std::function<void()> wait) { beforeBell_ = std::move(wait); }

  // The display cursor follows the console's (columns past 80 show at 80).
  void syncDisplayCursor();
  // Takes over the display cursor's position after output that bypassed the console.
  void adoptDisplayCursor();

 private:
  void writeBytes(std::string_view bytes);
  void writeByte(std::uint8_t byte);
  void putGlyphs(std::string_view glyphs);
  void lineEnd();
  void tab();
  int columnsLeft() const;
  void touchScreen();

  machine::Display& display_;
  machine::StandardStreams& streams_;
  machine::Printer& printer_;
  std::function<void()> beforeBell_;

  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int streamColumn_ = 1;  // column count on standard output, for the fit rule
  std::uint8_t textAttribute_ = machine::pc::greyOnBlack;
  std::uint8_t fillAttribute_ = machine::pc::greyOnBlack;
  int foreground_ = machine::pc::lightGrey;
  int background_ = machine::pc::black;
  int activePage_ = 0;
  bool toStandardOutput_ = false;
  bool touched_ = false;
  bool printerEcho_ = false;

  struct StartState {
    int mode;
    std::uint16_t cursorShape;
  } startState_{};
};

}  // namespace console
