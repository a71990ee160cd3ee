// What the terminal shows, and the ANSI escape sequences that bring it up to date.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen_cell.h"

namespace vantrel {

// Keeps a copy of the cells the terminal shows and turns a change of the cell model into
// escape sequences. It only appends to a buffer; the caller sends the buffer in one write.
class AnsiScreen {
 public:
  // Plain colours and a visible cursor: what any way out of the program leaves behind.
  static constexpr std::string_view RESET_AND_SHOW_CURSOR = "\x1b[0m\x1b[?25h";

  // A model of `rows` by `columns` cells on a terminal that shows its first `shownRows` rows.
  AnsiScreen(int rows, int columns, int shownRows);

  // Appends what makes the terminal show `cells` (row by row). The first call paints every
  // cell, since what the terminal showed before is unknown; later calls only the changed ones.
  // Rows below the terminal's last are not drawn.
  void update(std::span<const ScreenCell> cells, std::string& out);
  void hideCursor(std::string& out);
  // Plain colours and the cursor visible at (row, column), or on the terminal's last row when
  // `row` lies below it.
  void showCursor(int row, int column, std::string& out);

  bool painted() const { return painted_; }

 private:
  void moveTo(int row, int column, std::string& out);
  void setAttribute(int attribute, std::string& out);

  int rows_;
  int columns_;
  int shownRows_;
  std::vector<ScreenCell> shown_;
  bool painted_ = false;
  // Where the terminal's cursor stands and which attribute its colours give; 0 or -1 when unknown.
  int row_ = 0;
  int column_ = 0;
  int attribute_ = -1;
};

// The SGR colour parameters (foreground, background, blink) of a PC text attribute byte,
// e.g. "0;91;40" for bright red on black.
std::string sgrParameters(int attribute);

}  // namespace vantrel
