#include "console/ansi_screen.h"

#include <algorithm>
#include <cstddef>

#include "console/cp437.h"

namespace vantrel {

namespace {

// ANSI colour number of each of the PC's eight base colours: the PC counts blue as 1 and
// red as 4, ANSI the other way round (brown is ANSI's yellow).
constexpr int ANSI_COLOR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool isAsciiGlyph(std::uint8_t code) {
  return code == 0 || (code >= 32 && code < 127);
}

}  // namespace

std::string sgrParameters(int attribute) {
  const int foreground = attribute & 15;
  const int background = (attribute >> 4) & 7;
  std::string sgr = "0;";
  sgr += std::to_string((foreground >= 8 ? 90 : 30) + ANSI_COLOR[foreground & 7]);
  sgr += ';';
  sgr += std::to_string(40 + ANSI_COLOR[background]);
  if (attribute & 128) sgr += ";5";
  return sgr;
}

AnsiScreen::AnsiScreen(int rows, int columns, int terminalRows, int terminalColumns)
    : rows_(rows),
      columns_(columns),
      shownRows_(std::min(rows, terminalRows)),
      shownColumns_(std::min(columns, terminalColumns)),
      shown_(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)) {}

void AnsiScreen::update(std::span<const ScreenCell> cells, std::string& out) {
  for (int row = 1; row <= shownRows_; ++row) {
    std::size_t index = static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_);
    for (int column = 1; column <= shownColumns_; ++column, ++index) {
      const ScreenCell& cell = cells[index];
      if (painted_ && shown_[index] == cell) continue;
      moveTo(row, column, out);
      setAttribute(cell.attribute, out);
      appendCp437Utf8(out, cell.character);
      shown_[index] = cell;
      // After the last column the terminal waits to wrap; terminals also disagree on the width
      // of some symbols. In both cases the next cell is placed explicitly.
      column_ = (column < shownColumns_ && isAsciiGlyph(cell.character)) ? column + 1 : 0;
    }
  }
  painted_ = true;
}

bool AnsiScreen::resize(int terminalRows, int terminalColumns, std::string& out) {
  shownRows_ = std::min(rows_, terminalRows);
  shownColumns_ = std::min(columns_, terminalColumns);
  if (!painted_) return false;
  // Cleared in plain colours: a larger terminal shows nothing of its own beyond the cells.
  out += "\x1b[0m\x1b[2J";
  attribute_ = -1;
  row_ = 0;
  column_ = 0;
  painted_ = false;
  return true;
}

void AnsiScreen::hideCursor(std::string& out) {
  out += "\x1b[?25l";
}

void AnsiScreen::showCursor(int row, int column, std::string& out) {
  out += "\x1b[0m";
  attribute_ = -1;
  moveTo(std::min(row, shownRows_), std::min(column, shownColumns_), out);
  out += "\x1b[?25h";
}

void AnsiScreen::moveTo(int row, int column, std::string& out) {
  if (row == row_ && column == column_) return;
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
  row_ = row;
  column_ = column;
}

void AnsiScreen::setAttribute(int attribute, std::string& out) {
  if (attribute == attribute_) return;
  out += "\x1b[";
  out += sgrParameters(attribute);
  out += 'm';
  attribute_ = attribute;
}

}  // namespace vantrel
