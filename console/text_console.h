// TextConsole: the screen's cell model, drawn on a terminal, with the bell and the pause.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/ansi_screen.h"
#include "console/console_host.h"
#include "console/console_operations.h"
#include "console/screen_cell.h"

namespace vantrel {

// The host devices the console works on.
struct ConsoleDevices {
  Display* display = nullptr;        // null: no screen; the cells are kept in memory only
  Keyboard* keyboard = nullptr;      // null: no keyboard; a pause runs its full length
  Clock* clock = nullptr;            // required
  StandardOutput* output = nullptr;  // required
};

struct CursorPosition {
  int row = 1;
  int column = 1;
};

class TextConsole final : public Console {
 public:
  using Cell = ScreenCell;

  // Takes the screen size from the display (80 by 25 without one; at least 25 rows, of which a
  // shorter display shows the top ones) and the cursor from `start` (a cursor on the last row
  // counts as the row above). Nothing is drawn yet. The cells keep that size for the run: a
  // terminal resized later shows their top left corner.
  TextConsole(ConsoleDevices devices, CursorPosition start = {});

  void clearScreen() override;
  void locate(int row, int column) override;
  void setColor(int foreground, int background) override;
  void printLine(std::string_view text) override;
  void beep() override;
  void sleepSeconds(std::int32_t seconds) override;

  // Shows the display's cursor again at the console's cursor. Called at every end of the program.
  void finish();

  // The cell model, read by tests.
  const Cell& cell(int row, int column) const;
  int screenRows() const { return rows_; }
  int screenColumns() const { return columns_; }
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  std::uint8_t attribute() const { return attribute_; }
  bool outputIsStream() const { return outputIsStream_; }

 private:
  TextConsole(ConsoleDevices devices, CursorPosition start, ScreenSize terminal);

  ConsoleDevices devices_;
  int rows_;
  int columns_;
  std::vector<Cell> cells_;
  int cursorRow_;
  int cursorColumn_;
  int foreground_ = 7;
  int background_ = 0;
  std::uint8_t attribute_ = 7;
  int windowTop_ = 1;
  int windowBottom_;
  bool outputIsStream_;
  int streamColumn_ = 1;

  Cell& at(int row, int column);
  // The first operation prepares the display; those that place the cursor also hide it.
  void prepare(bool placesCursor);
  // Sends what the operation changed to the display, in one write, and draws the whole screen
  // again when the terminal was resized.
  void flush();
  void sendDrawing();
  // After a resize the terminal may have moved what it showed: every cell is drawn again at its
  // new size, and the cursor stays hidden, or shown where it was. Gives whether it drew.
  bool redrawIfResized();
  void newLine();
  void scroll();
  void blankRow(int row);
  void printOnScreen(std::string_view text);
  void printOnStream(std::string_view text);

  AnsiScreen screen_;
  std::string drawing_;  // escape sequences not yet sent to the display
  bool cellsChanged_ = false;
  bool cursorHidden_ = false;
};

}  // namespace vantrel
