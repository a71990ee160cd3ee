// The cell model's state: the size and cursor it starts with and its default colours, cursor
// placement, colours and the attribute byte they make, and clearing the screen.
#include <gtest/gtest.h>

#include "common/run_error.h"
#include "doubles/fake_console_devices.h"
#include "support/run_error_of.h"

namespace vantrel::test {
namespace {

// A start on the screen's last row is moved up one, 25 to 24 or 50 to 49, because that row lies
// outside the scrolling window. The column is kept.
TEST(TextConsoleStart, TakesSizeAndCursorAndDefaultColours) {
  struct Case {
    ScreenSize size;
    CursorPosition start;
    int rows, columns, row, column;
  } cases[] = {
      {{25, 80}, {7, 12}, 25, 80, 7, 12},
      {{25, 80}, {25, 3}, 25, 80, 24, 3},  // the last row counts as the row above
      {{50, 132}, {50, 132}, 50, 132, 49, 132},
      {{0, 0}, {1, 1}, 25, 80, 1, 1},  // no size known: the PC's 80 by 25
  };
  for (const Case& c : cases) {
    ConsoleRig rig(c.size, true, c.start);
    const TextConsole& console = rig.console;
    EXPECT_EQ(console.screenRows(), c.rows);
    EXPECT_EQ(console.screenColumns(), c.columns);
    EXPECT_EQ(console.cursorRow(), c.row);
    EXPECT_EQ(console.cursorColumn(), c.column);
    EXPECT_EQ(console.foreground(), 7);
    EXPECT_EQ(console.background(), 0);
    EXPECT_EQ(console.attribute(), 7);
    EXPECT_FALSE(console.outputIsStream());
    EXPECT_TRUE(rig.display.writes.empty()) << "nothing is drawn before the first operation";
  }
  // Only the clock and the output are filled in below. The console must start with the other two
  // devices null and fall back to 25 by 80.
  ConsoleDevices headless{nullptr, nullptr, nullptr, nullptr};
  FakeClock clock;
  // False makes the output count as redirected, which is what outputIsStream reports.
  FakeOutput file(false);
  headless.clock = &clock;
  headless.output = &file;
  TextConsole console(headless);
  EXPECT_EQ(console.screenRows(), 25);
  EXPECT_EQ(console.screenColumns(), 80);
  EXPECT_TRUE(console.outputIsStream());
}

// A row or column is accepted from 1 up to the screen's size or 255, whichever is smaller. Unlike
// a start position, row 25 is kept as given here and not moved to 24.
TEST(TextConsoleLocate, AcceptsWindowRowsAndTheLastRowOnly) {
  struct Case {
    ScreenSize size;
    int row, column;
    bool accepted;
  } cases[] = {
      {{25, 80}, 1, 1, true},       {{25, 80}, 24, 80, true},    {{25, 80}, 25, 1, true},
      {{25, 80}, 9, 1, true},       {{25, 80}, 0, 1, false},     {{25, 80}, 26, 1, false},
      {{25, 80}, 1, 0, false},      {{25, 80}, 1, 81, false},    {{25, 80}, -1, 1, false},
      {{25, 80}, 300, 1, false},    {{25, 80}, 1, -1, false},    {{25, 80}, 1, 300, false},
      {{300, 300}, 255, 255, true},  // a big terminal: the values themselves stop at 255
      {{300, 300}, 256, 1, false},  {{300, 300}, 1, 256, false}, {{300, 300}, 300, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "locate(" << c.row << ", " << c.column << ") on " << c.size.rows << " rows");
    // The start at row 3, column 4 is no accepted case's target, so a refused call that moved the
    // cursor would show.
    ConsoleRig rig(c.size, true, {3, 4});
    // Gives 0 when the call raises no error, so one variable serves both outcomes.
    const int error = runErrorOf([&] { rig.console.locate(c.row, c.column); });
    if (c.accepted) {
      EXPECT_EQ(error, 0);
      EXPECT_EQ(rig.console.cursorRow(), c.row);
      EXPECT_EQ(rig.console.cursorColumn(), c.column);
    } else {
      EXPECT_EQ(error, err::ILLEGAL_FUNCTION_CALL);
      EXPECT_EQ(rig.console.cursorRow(), 3);
      EXPECT_EQ(rig.console.cursorColumn(), 4);
    }
  }
}

// The low four bits are the foreground modulo 16, the next three the background modulo 8, and a
// foreground of 16 or more sets bit 7. For 20 and 9 that is 4 + 1 * 16 + 128 = 148. Background 8
// therefore gives the same byte as 0, yet background() still returns 8.
TEST(TextConsoleSetColor, BuildsTheAttributeByte) {
  struct Case {
    int foreground, background, attribute;
  } cases[] = {
      {7, 0, 7},     {8, 0, 8},    {4, 0, 4},    {2, 0, 2},   {15, 0, 15},   {0, 0, 0},
      {31, 15, 255}, {16, 0, 128}, {20, 9, 148}, {15, 8, 15}, {23, 15, 247}, {0, 7, 112},
  };
  for (const Case& c : cases) {
    ConsoleRig rig;
    rig.console.setColor(c.foreground, c.background);
    EXPECT_EQ(rig.console.attribute(), c.attribute) << c.foreground << "," << c.background;
    EXPECT_EQ(rig.console.foreground(), c.foreground);
    EXPECT_EQ(rig.console.background(), c.background);
  }
}

TEST(TextConsoleSetColor, RejectsValuesOutsideTheRangesAndKeepsTheColours) {
  // Each pair has one value out of range and one valid 0, so applying just the valid half would
  // also change the colours set before.
  const int bad[][2] = {{32, 0}, {0, 16}, {-1, 0}, {0, -1}, {300, 0}, {0, 255}};
  for (const auto& colours : bad) {
    ConsoleRig rig;
    rig.console.setColor(4, 1);
    EXPECT_EQ(runErrorOf([&] { rig.console.setColor(colours[0], colours[1]); }),
              err::ILLEGAL_FUNCTION_CALL)
        << colours[0] << "," << colours[1];
    EXPECT_EQ(rig.console.foreground(), 4);
    EXPECT_EQ(rig.console.background(), 1);
    // Background 1 and foreground 4 give 1 * 16 + 4 = 20.
    EXPECT_EQ(rig.console.attribute(), 20);
  }
}

TEST(TextConsoleClearScreen, BlanksEveryRowInTheCurrentAttribute) {
  ConsoleRig rig({25, 80}, true, {12, 30});
  rig.console.locate(25, 1);
  rig.console.printLine("last row");
  // Printing on row 25 left the cursor on row 24, so this line goes there and then scrolls to row
  // 23. Both the window and the last row hold text before the clearing.
  rig.console.printLine("window");
  rig.console.setColor(14, 1);
  rig.console.clearScreen();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const auto& cell = rig.console.cell(row, column);
      // ASSERT stops at the first wrong cell instead of reporting up to 2000 of them.
      ASSERT_EQ(cell.character, ' ') << row << "," << column;
      ASSERT_EQ(cell.attribute, 16 + 14) << row << "," << column;
    }
  }
  EXPECT_EQ(rig.console.cursorRow(), 1);
  EXPECT_EQ(rig.console.cursorColumn(), 1);
  // Clearing uses the colours but does not reset them: 14 on 1 is still 30.
  EXPECT_EQ(rig.console.attribute(), 30);
}

}  // namespace
}  // namespace vantrel::test
