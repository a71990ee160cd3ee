// What the run asks of the operator's console: the screen, the bell and the pause.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/run_error.h"

namespace vantrel {

// The six operations the run uses to talk to the operator. TextConsole is the real one;
// tests of the run put a recording console in its place.
class Console {
 public:
  virtual ~Console() = default;
  // Blanks the whole screen in the current attribute; the cursor goes to the window's top row,
  // column 1.
  virtual void clearScreen() = 0;
  // Moves the cursor; raises RunError ILLEGAL_FUNCTION_CALL for a row or column outside the screen.
  virtual void locate(int row, int column) = 0;
  // Sets the colours (foreground 0..31, 16.. blinking; background 0..15); raises RunError
  // ILLEGAL_FUNCTION_CALL otherwise.
  virtual void setColor(int foreground, int background) = 0;
  // Writes the text at the cursor and ends the line (or writes it to a redirected standard output).
  virtual void printLine(std::string_view text) = 0;
  // Sounds the bell through standard output.
  virtual void beep() = 0;
  // Pauses for about `seconds` seconds in clock ticks; a key press ends the pause early.
  virtual void sleepSeconds(std::int32_t seconds) = 0;
};

}  // namespace vantrel
