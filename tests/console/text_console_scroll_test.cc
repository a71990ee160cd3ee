// Scrolling the cell model's screen: a line ended on the window's last row, or wrapped on the
// screen's last row, scrolls the window, and the last row stays.
#include <gtest/gtest.h>

#include <string>

#include "doubles/fake_console_devices.h"
#include "screen_text.h"

namespace vantrel::test {
namespace {

using namespace screen_text;

// Rows 1 to 23 hold "row N", row 25 holds "last" and the cursor is on row 24.
void fillScreen(ConsoleRig& rig) {
  rig.console.clearScreen();
  rig.console.locate(25, 1);
  rig.console.printLine("last");
  rig.console.locate(1, 1);
  for (int row = 1; row <= 23; ++row) rig.console.printLine("row " + std::to_string(row));
  ASSERT_EQ(rig.console.cursorRow(), 24);
}

TEST(TextConsoleScroll, TheLastLineOfTheWindowScrollsItAndTheLastRowStays) {
  struct Case {
    int row;
    const char* text;
    const char* row23;  // what row 23 shows after the scroll
    const char* row25;
  } cases[] = {
      {24, "row 24", "row 24", "last"},
      {25, "bottom", "", "bottom"},  // written on row 25, the window still scrolls
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    ConsoleRig rig;
    fillScreen(rig);
    rig.console.setColor(15, 1);
    rig.console.locate(c.row, 1);
    rig.console.printLine(c.text);
    for (int row = 1; row <= 22; ++row)
      EXPECT_EQ(rig.row(row), padded("row " + std::to_string(row + 1)));
    EXPECT_EQ(rig.row(23), padded(c.row23));
    EXPECT_EQ(rig.row(24), padded(""));
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(rig.console.cell(24, column).attribute, 31) << "blanked in the current colour";
    EXPECT_EQ(rig.row(25), padded(c.row25));
    EXPECT_EQ(rig.console.cell(25, 1).attribute, c.row == 25 ? 31 : 7);
    EXPECT_EQ(rig.console.cursorRow(), 24);
    EXPECT_EQ(rig.console.cursorColumn(), 1);
  }
}

TEST(TextConsoleScroll, WrapOnTheLastRowScrollsTheWindow) {
  ConsoleRig rig;
  fillScreen(rig);
  rig.console.locate(25, 1);
  rig.console.printLine(letters(85));
  // The 81st character goes to the window's last row, and the end of line scrolls again.
  EXPECT_EQ(rig.row(25), letters(80));
  EXPECT_EQ(rig.row(22), padded(""));
  EXPECT_EQ(rig.row(23), padded(letters(85).substr(80)));
  EXPECT_EQ(rig.row(21), padded("row 23"));
  EXPECT_EQ(rig.console.cursorRow(), 24);
}

}  // namespace
}  // namespace vantrel::test
