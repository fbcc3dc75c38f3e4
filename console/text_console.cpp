/*
 * Keeps a cursor and colours of its own and turns text into screen cells or standard output bytes,
 * a choice fixed at construction. Plain and formatted writes meet in writeBytes, which hands runs
 * of glyphs to putGlyphs and the rest to writeByte; line ends and wraps go through lineEnd. The
 * cursor may rest at column 81, meaning a full row whose wrap is still pending. Rows 1 to 24
 * scroll, while row 25 stands still and is entered only through moveCursor or a position taken
 * over from the display.
 */
#include "console/text_console.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "console/field_format.h"
#include "runtime/failure.h"

namespace console {

using runtime::FailureKind;
using runtime::raiseFailure;

namespace pc = machine::pc;

namespace {

constexpr int maxPage = 7;
constexpr int blinkAttribute = 128;

// Bytes below 32 that act instead of showing a glyph, one bit each.
constexpr std::uint32_t actionBytes = [] {
  // A byte needs its bit here to reach its case in writeByte; without one it is drawn as a glyph.
  std::uint32_t bits = 1u << pc::bell | 1u << pc::tab;
  for (int byte = pc::lineFeed; byte <= pc::carriageReturn; ++byte) bits |= 1u << byte;
  for (int byte = pc::cursorRight; byte <= pc::cursorDown; ++byte) bits |= 1u << byte;
  return bits;
}();

// The range test must come first, because shifting a 32-bit value by 32 or more is undefined.
bool isAction(std::uint8_t byte) { return byte < 32 && (actionBytes >> byte & 1u) != 0; }

// No byte below the blank, so none is an action byte: a test the compiler
// makes many bytes at a time (a row of text has none).
bool noneBelowBlank(std::string_view bytes) {
  std::uint8_t least = 0xff;
  for (const char c : bytes) least = std::min(least, static_cast<std::uint8_t>(c));
  return least >= 32;
}

}  // namespace

TextConsole::TextConsole(machine::Display& display, machine::StandardStreams& streams, machine::Printer& printer)
    : display_(display), streams_(streams), printer_(printer) {
  // Taken before anything is changed, since restoreDisplay goes back to this mode and cursor
  // shape.
  startState_ = {display.mode(), display.cursorShape()};
  toStandardOutput_ = !streams.outputIsConsole();
}

void TextConsole::touchScreen() { touched_ = true; }

void TextConsole::syncDisplayCursor() {
  display_.setCursor(cursorRow_, std::min(cursorColumn_, columns));
  display_.setCursorShape(hiddenCursorShape);
}

void TextConsole::adoptDisplayCursor() {
  cursorRow_ = display_.cursorRow();
  cursorColumn_ = display_.cursorColumn();
  streamColumn_ = cursorColumn_;
}

void TextConsole::selectTextScreen(ColourSwitch colourSwitch, int activePage) {
  if (activePage < 0 || activePage > maxPage) raiseFailure(FailureKind::illegalFunctionCall);
  touchScreen();
  const int mode = colourSwitch == ColourSwitch::on ? pc::colourText80Mode : pc::greyText80Mode;
  // Selecting the mode and page already in use keeps the colours and cursor. A new page alone
  // resets the colours but not the cursor; only a mode change sends that home.
  if (display_.mode() == mode && activePage_ == activePage) return;
  textAttribute_ = fillAttribute_ = pc::greyOnBlack;
  foreground_ = pc::lightGrey;
  background_ = pc::black;
  if (display_.mode() != mode) {
    display_.setMode(mode);
    cursorRow_ = cursorColumn_ = 1;
  }
  activePage_ = activePage;
  syncDisplayCursor();
}

void TextConsole::setColours(std::optional<int> foreground, std::optional<int> background) {
  if (!foreground && !background) raiseFailure(FailureKind::illegalFunctionCall);
  const int fg = foreground.value_or(foreground_);
  const int bg = background.value_or(background_);
  // Both values are checked before either is stored, so a failed call leaves the colours as they
  // were.
  if (fg < 0 || fg > pc::highestForeground || bg < 0 || bg > pc::highestBackground)
    raiseFailure(FailureKind::illegalFunctionCall);
  foreground_ = fg;
  background_ = bg;
  // Foregrounds from 16 up are the colours 0 to 15 with the blink bit: foreground 20 on background
  // 1 gives 128 + 16 + 4 = 148.
  const int attribute = (fg >= 16 ? blinkAttribute : 0) + 16 * (bg % 8) + fg % 16;
  textAttribute_ = fillAttribute_ = static_cast<std::uint8_t>(attribute);
}

void TextConsole::clearScreen() {
  touchScreen();
  display_.buffer().fillRows(1, viewBottom, machine::Cell{' ', fillAttribute_});
  display_.buffer().fillRows(rows, rows, machine::Cell{' ', fillAttribute_});
  cursorRow_ = cursorColumn_ = 1;
  syncDisplayCursor();
}

void TextConsole::moveCursor(std::optional<int> row, std::optional<int> column) {
  // Both coordinates are checked before either is applied, so a bad column does not leave the row
  // moved.
  if ((row && (*row < 1 || *row > rows)) || (column && (*column < 1 || *column > columns)))
    raiseFailure(FailureKind::illegalFunctionCall);
  touchScreen();
  if (row) cursorRow_ = *row;
  if (column) cursorColumn_ = *column;
  syncDisplayCursor();
}

int TextConsole::columnsLeft() const {
  const int column = toStandardOutput_ ? streamColumn_ : cursorColumn_;
  // Column 1 leaves 80 and column 81 leaves 0. The count on standard output has no wrap and can
  // run further, hence the floor at 0.
  return std::max(0, columns + 1 - column);
}

void TextConsole::writeText(std::string_view text, LineEnding ending) {
  const int column = toStandardOutput_ ? streamColumn_ : cursorColumn_;
  // Text that does not fit starts on a fresh line: at column 75 six columns are left, so ten bytes
  // move down whole. At column 1 a new line would gain nothing, and long text simply wraps.
  if (static_cast<int>(text.size()) > columnsLeft() && column != 1) lineEnd();
  writeBytes(text);
  if (ending == LineEnding::endLine) lineEnd();
  syncDisplayCursor();
}

void TextConsole::writeFormatted(std::string_view format, std::initializer_list<FormatItem> items) {
  writeFormatted(FieldFormat(format), items);
}

namespace {

// The bytes of one formatted write, gathered on the stack while they fit
// (a row of the screen does), in a string beyond.
class GatheredBytes {
 public:
  void add(std::string_view bytes) {
    // An empty spilled_ means the array is still in use. Once the string has taken over, even
    // short additions must go there, or the bytes would lose their order.
    if (spilled_.empty() && size_ + bytes.size() <= inPlace_.size()) {
      std::copy(bytes.begin(), bytes.end(), inPlace_.begin() + static_cast<std::ptrdiff_t>(size_));
      size_ += bytes.size();
      return;
    }
    if (spilled_.empty()) spilled_.assign(inPlace_.data(), size_);
    spilled_ += bytes;
  }
  void addBlanks(std::size_t count) {
    static constexpr std::string_view blanks = "                                ";
    for (; count > 0; count -= std::min(count, blanks.size())) add(blanks.substr(0, std::min(count, blanks.size())));
  }
  std::string_view view() const { return spilled_.empty() ? std::string_view(inPlace_.data(), size_) : spilled_; }

 private:
  std::array<char, 256> inPlace_;
  std::size_t size_ = 0;
  std::string spilled_;
};

}  // namespace

// The output is gathered and written as one run of bytes, as the PC writes
// it byte by byte; what comes before a field that fails is written first.
void TextConsole::writeFormatted(const FieldFormat& format, std::initializer_list<FormatItem> items) {
  if (format.empty()) raiseFailure(FailureKind::illegalFunctionCall);
  const std::vector<FormatPiece>& pieces = format.pieces();
  const auto isField = [](const FormatPiece& p) { return p.kind != FormatPiece::Kind::literal; };
  GatheredBytes out;
  // The callers dereference the item right after a failed check, so this must not return.
  const auto fail = [&](FailureKind kind) {
    writeBytes(out.view());
    syncDisplayCursor();
    raiseFailure(kind);
  };
  const auto addLiterals = [&](std::size_t& at) {
    for (; at < pieces.size() && !isField(pieces[at]); ++at) out.add(pieces[at].text);
  };
  std::size_t at = 0;
  // A format without fields shows its literals and then fails, even with no items. This also
  // guarantees the loop below a field to stop at.
  if (std::none_of(pieces.begin(), pieces.end(), isField)) {
    addLiterals(at);
    fail(FailureKind::illegalFunctionCall);
  }
  for (const FormatItem& item : items) {
    // With the pieces A, field, B, field and three items, the output is A, item 1, B, item 2, A,
    // item 3, B: literals after a field are added at once, up to the next field.
    if (at >= pieces.size()) at = 0;  // past the end: the format starts again
    addLiterals(at);
    const FormatPiece& field = pieces[at];
    if (field.kind == FormatPiece::Kind::stringField) {
      const auto* text = std::get_if<std::string_view>(&item);
      if (!text) fail(FailureKind::typeMismatch);
      const std::size_t width = static_cast<std::size_t>(field.width);
      // Strings are cut or padded on the right to the width: in a field of 5, "ab" gets three
      // blanks and "abcdefg" becomes "abcde".
      out.add(text->substr(0, width));
      out.addBlanks(width - std::min(width, text->size()));
    } else {
      const auto* number = std::get_if<float>(&item);
      if (!number) fail(FailureKind::typeMismatch);
      if (field.width >= 25) fail(FailureKind::illegalFunctionCall);
      std::array<char, numberTextRoom> shown;
      out.add({shown.data(), formatNumberInto(shown, *number, field.width, field.grouping, field.decimals)});
    }
    ++at;
    addLiterals(at);
  }
  writeBytes(out.view());
  lineEnd();
  syncDisplayCursor();
}

// The bytes as writeByte writes them one by one, but a run of glyphs that
// neither the printer nor standard output sees goes into the cells at once.
// The switches are read again after every action byte: a bell's wait for
// silence may turn the echo on.
void TextConsole::writeBytes(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto byte = static_cast<std::uint8_t>(bytes.front());
    if (printerEcho_ || toStandardOutput_ || isAction(byte)) {
      writeByte(byte);
      bytes.remove_prefix(1);
      continue;
    }
    // The first byte is known to be a glyph here, so the run is never empty and the loop always
    // moves on. Bytes below 32 without an action bit belong to the run too, which is why a failed
    // quick test still needs the search.
    const auto runEnd = noneBelowBlank(bytes) ? bytes.end() : std::find_if(bytes.begin(), bytes.end(), [](char c) {
      return isAction(static_cast<std::uint8_t>(c));
    });
    const std::string_view glyphs(bytes.data(), static_cast<std::size_t>(runEnd - bytes.begin()));
    touchScreen();
    putGlyphs(glyphs);
    bytes.remove_prefix(glyphs.size());
  }
}

void TextConsole::writeByte(std::uint8_t byte) {
  // Line feed and carriage return are left out because lineEnd prints the line end itself; echoing
  // them here would double it.
  if (printerEcho_ && byte != pc::lineFeed && byte != pc::carriageReturn) {
    const char echoed = static_cast<char>(byte);
    printer_.print(std::string_view(&echoed, 1));
  }
  if (toStandardOutput_) {
    if (byte == 0) return;
    // Either byte alone makes a complete line end, so a carriage return followed by a line feed
    // makes two.
    if (byte == pc::lineFeed || byte == pc::carriageReturn) {
      lineEnd();
      return;
    }
    const char c = static_cast<char>(byte);
    streams_.write(std::string_view(&c, 1));
    // A tab counts on to the next stop: column 3 gives 2 / 8 * 8 + 9 = 9, and column 9 gives 17.
    if (byte == pc::tab)
      streamColumn_ = (streamColumn_ - 1) / 8 * 8 + 9;
    else if (byte == pc::home || byte == pc::clearScreen)
      streamColumn_ = 1;
    else
      ++streamColumn_;
    return;
  }
  touchScreen();
  if (!isAction(byte)) {
    const char glyph = static_cast<char>(byte);
    putGlyphs(std::string_view(&glyph, 1));
    return;
  }
  switch (byte) {
    case pc::bell:
      if (beforeBell_) beforeBell_();
      display_.bell();
      break;
    case pc::tab: tab(); break;
    case pc::lineFeed:
    case pc::carriageReturn: lineEnd(); break;
    case pc::home:
      cursorRow_ = viewTop;
      cursorColumn_ = 1;
      break;
    case pc::clearScreen:
      clearScreen();
      cursorRow_ = viewTop;
      break;
    case pc::cursorRight:
      // In the last column the cursor goes on to the next row's start, but never past row 24,
      // where it stays put.
      if (cursorColumn_ < columns)
        ++cursorColumn_;
      else if (cursorRow_ + 1 <= viewBottom) {
        ++cursorRow_;
        cursorColumn_ = 1;
      }
      break;
    case pc::cursorLeft:
      // From column 81 this gives column 80, which drops the pending wrap. From column 1 it goes
      // to the end of the row above, if there is one.
      if (cursorColumn_ > 1)
        cursorColumn_ = std::min(cursorColumn_ - 1, columns);
      else if (cursorRow_ - 1 >= viewTop && cursorRow_ - 1 <= viewBottom) {
        --cursorRow_;
        cursorColumn_ = columns;
      }
      break;
    case pc::cursorUp:
      // Up and down do nothing on row 25, and down stops at row 24.
      if (cursorRow_ != rows && cursorRow_ > 1) --cursorRow_;
      break;
    case pc::cursorDown:
      if (cursorRow_ != rows && cursorRow_ < viewBottom) ++cursorRow_;
      break;
    default: break;
  }
}

// Glyphs into the cells from the cursor on, each row's share at once; a
// glyph past the last column first takes the pending wrap.
void TextConsole::putGlyphs(std::string_view glyphs) {
  while (!glyphs.empty()) {
    // Wrapping this late keeps a row filled to column 80 from scrolling the view until more text
    // comes. From column 1, 100 glyphs fill 80 cells, wrap, and end at column 21.
    if (cursorColumn_ > columns) lineEnd();  // the pending wrap
    const std::size_t count = std::min(glyphs.size(), static_cast<std::size_t>(columns + 1 - cursorColumn_));
    // The count stops at the row's end, so the pointer stays within one row of cells.
    machine::Cell* const cells = &display_.buffer().at(cursorRow_, cursorColumn_);
    const std::uint8_t attribute = textAttribute_;
    for (std::size_t i = 0; i < count; ++i) cells[i] = machine::Cell{static_cast<std::uint8_t>(glyphs[i]), attribute};
    cursorColumn_ += static_cast<int>(count);
    glyphs.remove_prefix(count);
  }
}

void TextConsole::tab() {
  // At least one blank is written, even on a tab stop: from column 1 the cursor goes to 9. From
  // column 80 it goes to 81, leaving the wrap pending.
  do putGlyphs(" ");
  while ((cursorColumn_ - 1) % 8 != 0);
}

void TextConsole::lineEnd() {
  if (printerEcho_) printer_.print("\r\n");
  if (toStandardOutput_) {
    streams_.write("\r\n");
    streamColumn_ = 1;
    return;
  }
  cursorColumn_ = 1;
  // A line end on row 25 acts as one on row 24: the view scrolls up, row 25 keeps its text, and
  // the cursor lands on row 24.
  if (cursorRow_ == rows) cursorRow_ = viewBottom;
  if (cursorRow_ == viewBottom)
    display_.buffer().scrollUp(viewTop, viewBottom, machine::Cell{' ', fillAttribute_});
  else
    ++cursorRow_;
}

void TextConsole::suspendForChild() {
  display_.setCursor(cursorRow_, std::min(cursorColumn_, columns));
  display_.setCursorShape(normalCursorShape);
}

void TextConsole::resumeAfterChild() {
  adoptDisplayCursor();
  // Output that ended on row 25 is outside the scrolling view, so a line end brings the cursor
  // back to row 24 with a blank row to write on.
  if (cursorRow_ == rows) lineEnd();
  syncDisplayCursor();
}

void TextConsole::restoreDisplay() {
  // When no operation has marked the screen as touched, its mode and cursor are left alone.
  if (!touched_) return;
  if (display_.mode() != startState_.mode) {
    display_.setMode(startState_.mode);
    cursorRow_ = cursorColumn_ = 1;
  }
  display_.setCursor(cursorRow_, std::min(cursorColumn_, columns));
  display_.setCursorShape(startState_.cursorShape);
}

}  // namespace console
