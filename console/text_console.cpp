#include "console/text_console.h"

#include <algorithm>

#include "console/failure.h"

namespace console {

namespace {

constexpr int maxPage = 7;
constexpr int textModeColourOff = 2;
constexpr int textModeColourOn = 3;

// Bytes below 32 that act instead of showing a glyph.
bool isAction(std::uint8_t byte) {
  return byte == 7 || byte == 9 || (byte >= 10 && byte <= 13) || (byte >= 28 && byte <= 31);
}

}  // namespace

TextConsole::TextConsole(machine::Display& display, machine::StandardStreams& streams, machine::Printer& printer)
    : display_(display), streams_(streams), printer_(printer) {
  startState_ = {display.mode(), display.cursorShape()};
  colourSwitch_ = startState_.mode == 1 || startState_.mode == 3 || startState_.mode == 7;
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

void TextConsole::selectTextScreen(bool colourSwitch, int activePage) {
  if (activePage < 0 || activePage > maxPage) raiseFailure(FailureKind::illegalFunctionCall);
  touchScreen();
  const int mode = colourSwitch ? textModeColourOn : textModeColourOff;
  if (display_.mode() == mode && activePage_ == activePage) return;
  textAttribute_ = fillAttribute_ = 7;
  foreground_ = 7;
  background_ = 0;
  colourSwitch_ = colourSwitch;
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
  if (fg < 0 || fg > 31 || bg < 0 || bg > 15) raiseFailure(FailureKind::illegalFunctionCall);
  foreground_ = fg;
  background_ = bg;
  const int attribute = (fg >= 16 ? 128 : 0) + 16 * (bg % 8) + fg % 16;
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
  if ((row && (*row < 1 || *row > rows)) || (column && (*column < 1 || *column > columns)))
    raiseFailure(FailureKind::illegalFunctionCall);
  touchScreen();
  if (row) cursorRow_ = *row;
  if (column) cursorColumn_ = *column;
  syncDisplayCursor();
}

int TextConsole::columnsLeft() const {
  const int column = toStandardOutput_ ? streamColumn_ : cursorColumn_;
  return std::max(0, columns + 1 - column);
}

void TextConsole::writeText(std::string_view text, LineEnding ending) {
  const int column = toStandardOutput_ ? streamColumn_ : cursorColumn_;
  if (static_cast<int>(text.size()) > columnsLeft() && column != 1) lineEnd();
  for (const char c : text) writeByte(static_cast<std::uint8_t>(c));
  if (ending == LineEnding::endLine) lineEnd();
  syncDisplayCursor();
  display_.refresh();
}

void TextConsole::writeFormatted(std::string_view format, std::initializer_list<FormatItem> items) {
  writeFormatted(FieldFormat(format), items);
}

void TextConsole::writeFormatted(const FieldFormat& format, std::initializer_list<FormatItem> items) {
  if (format.empty()) raiseFailure(FailureKind::illegalFunctionCall);
  const std::vector<FormatPiece>& pieces = format.pieces();
  const auto isField = [](const FormatPiece& p) { return p.kind != FormatPiece::Kind::literal; };
  const auto writeLiterals = [&](std::size_t& at) {
    while (at < pieces.size() && !isField(pieces[at])) {
      for (const char c : pieces[at].text) writeByte(static_cast<std::uint8_t>(c));
      ++at;
    }
  };
  std::size_t at = 0;
  if (std::none_of(pieces.begin(), pieces.end(), isField)) {
    writeLiterals(at);
    syncDisplayCursor();
    raiseFailure(FailureKind::illegalFunctionCall);
  }
  for (const FormatItem& item : items) {
    if (at >= pieces.size()) at = 0;  // past the end: the format starts again
    writeLiterals(at);
    const FormatPiece& field = pieces[at];
    if (field.kind == FormatPiece::Kind::stringField) {
      const auto* text = std::get_if<std::string_view>(&item);
      if (!text) raiseFailure(FailureKind::typeMismatch);
      const std::size_t width = static_cast<std::size_t>(field.width);
      for (std::size_t i = 0; i < std::min(width, text->size()); ++i) writeByte(static_cast<std::uint8_t>((*text)[i]));
      for (std::size_t i = text->size(); i < width; ++i) writeByte(' ');
    } else {
      const auto* number = std::get_if<float>(&item);
      if (!number) raiseFailure(FailureKind::typeMismatch);
      if (field.width >= 25) raiseFailure(FailureKind::illegalFunctionCall);
      for (const char c : formatNumber(*number, field.width, field.grouping, field.decimals))
        writeByte(static_cast<std::uint8_t>(c));
    }
    ++at;
    writeLiterals(at);
  }
  lineEnd();
  syncDisplayCursor();
  display_.refresh();
}

void TextConsole::writeByte(std::uint8_t byte) {
  if (printerEcho_ && byte != 10 && byte != 13) {
    const char echoed = static_cast<char>(byte);
    printer_.print(std::string_view(&echoed, 1));
  }
  if (toStandardOutput_) {
    if (byte == 0) return;
    if (byte == 10 || byte == 13) {
      lineEnd();
      return;
    }
    const char c = static_cast<char>(byte);
    streams_.write(std::string_view(&c, 1));
    if (byte == 9)
      streamColumn_ = (streamColumn_ - 1) / 8 * 8 + 9;
    else if (byte == 11 || byte == 12)
      streamColumn_ = 1;
    else
      ++streamColumn_;
    return;
  }
  touchScreen();
  if (!isAction(byte)) {
    putGlyph(byte);
    return;
  }
  switch (byte) {
    case 7:
      if (beforeBell_) beforeBell_();
      display_.bell();
      break;
    case 9: tab(); break;
    case 10:
    case 13: lineEnd(); break;
    case 11:
      cursorRow_ = viewTop;
      cursorColumn_ = 1;
      break;
    case 12:
      clearScreen();
      cursorRow_ = viewTop;
      break;
    case 28:
      if (cursorColumn_ < columns)
        ++cursorColumn_;
      else if (cursorRow_ + 1 <= viewBottom) {
        ++cursorRow_;
        cursorColumn_ = 1;
      }
      break;
    case 29:
      if (cursorColumn_ > 1)
        cursorColumn_ = std::min(cursorColumn_ - 1, columns);
      else if (cursorRow_ - 1 >= viewTop && cursorRow_ - 1 <= viewBottom) {
        --cursorRow_;
        cursorColumn_ = columns;
      }
      break;
    case 30:
      if (cursorRow_ != rows && cursorRow_ > 1) --cursorRow_;
      break;
    case 31:
      if (cursorRow_ != rows && cursorRow_ < viewBottom) ++cursorRow_;
      break;
    default: break;
  }
}

void TextConsole::putGlyph(std::uint8_t byte) {
  if (cursorColumn_ > columns) lineEnd();  // the pending wrap
  display_.buffer().at(cursorRow_, cursorColumn_) = machine::Cell{byte, textAttribute_};
  ++cursorColumn_;
}

void TextConsole::tab() {
  do putGlyph(' ');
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
  if (cursorRow_ == rows) lineEnd();
  syncDisplayCursor();
}

void TextConsole::restoreDisplay() {
  if (!touched_) return;
  if (display_.mode() != startState_.mode) {
    display_.setMode(startState_.mode);
    cursorRow_ = cursorColumn_ = 1;
  }
  display_.setCursor(cursorRow_, std::min(cursorColumn_, columns));
  display_.setCursorShape(startState_.cursorShape);
}

}  // namespace console
