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

  // A model of `rows` by `columns` cells on a terminal of `terminalRows` by `terminalColumns`,
  // which shows the model's top left corner.
  AnsiScreen(int rows, int columns, int terminalRows, int terminalColumns);

  // Appends what makes the terminal show `cells` (row by row). The first call paints every
  // cell, since what the terminal showed before is unknown; later calls only the changed ones.
  // Cells beyond the terminal's last row or column are not drawn.
  void update(std::span<const ScreenCell> cells, std::string& out);
  // The terminal now has another size and may have moved what it showed. Once painted, it is
  // cleared and the next update paints every cell again. Gives whether it will.
  bool resize(int terminalRows, int terminalColumns, std::string& out);
  void hideCursor(std::string& out);
  // Plain colours and the cursor visible at (row, column), or on the terminal's last row or
  // column when it lies beyond.
  void showCursor(int row, int column, std::string& out);

  bool painted() const { return painted_; }

 private:
  void moveTo(int row, int column, std::string& out);
  void setAttribute(int attribute, std::string& out);

  int rows_;
  int columns_;
  int shownRows_;
  int shownColumns_;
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
