// A console drawing on a fake display whose writes are played on a test terminal, and the check
// that the terminal shows the console's cells.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "console/ansi_terminal.h"
#include "console/cp437.h"
#include "doubles/fake_console_devices.h"

namespace vantrel::test {

// The SGR numbers that show the PC's colours: its blue is 1 and red 4, ANSI's the reverse.
constexpr int SGR_FOREGROUND[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
constexpr int SGR_BACKGROUND[8] = {40, 44, 42, 46, 41, 45, 43, 47};

struct DrawingRig : ConsoleRig {
  explicit DrawingRig(ScreenSize size = {}, bool outputIsConsole = true)
      : ConsoleRig(size, outputIsConsole), terminal(size.rows, size.columns) {}

  // Plays the writes made since the last call, each on the terminal at the size it had when it
  // was made; gives how many there were.
  std::size_t play() {
    const std::size_t count = display.writes.size() - played;
    for (;;) {
      for (; resized < display.resizes.size() && display.resizes[resized].beforeWrite <= played;
           ++resized) {
        terminal.resize(display.resizes[resized].size.rows, display.resizes[resized].size.columns);
      }
      if (played == display.writes.size()) return count;
      terminal.feed(display.writes[played++]);
    }
  }

  // The terminal shows exactly the cells of the model, as many rows and columns as it has, and
  // blanks wherever it reaches beyond them.
  void expectTerminalShowsModel() {
    play();
    EXPECT_EQ(terminal.problems(), std::vector<std::string>{});
    for (int row = 1; row <= terminal.rows(); ++row) {
      for (int column = 1; column <= terminal.columns(); ++column) {
        const auto& shown = terminal.cell(row, column);
        SCOPED_TRACE(testing::Message() << "cell " << row << "," << column);
        if (row > console.screenRows() || column > console.screenColumns()) {
          ASSERT_EQ(shown.glyph, U' ');
          continue;
        }
        const auto& model = console.cell(row, column);
        ASSERT_EQ(shown.glyph, cp437Glyph(model.character));
        ASSERT_EQ(shown.foreground, SGR_FOREGROUND[model.attribute & 15]);
        ASSERT_EQ(shown.background, SGR_BACKGROUND[(model.attribute >> 4) & 7]);
        ASSERT_EQ(shown.blink, (model.attribute & 128) != 0);
      }
    }
  }

  AnsiTerminal terminal;
  std::size_t played = 0;
  std::size_t resized = 0;  // resizes of the display played
};

}  // namespace vantrel::test
