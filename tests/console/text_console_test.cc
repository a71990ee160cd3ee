// The cell model: cursor placement, colours, clearing, writing, wrapping and scrolling.
#include <gtest/gtest.h>

#include <string>

#include "common/run_error.h"
#include "doubles/fake_console_devices.h"
#include "support/run_error_of.h"

namespace vantrel::test {
namespace {

// Checks what the constructor alone sets up. The last row lies outside the scrolling window, so a
// cursor found there starts one row higher: row 25 of 25 becomes 24, row 50 of 50 becomes 49. A
// size of 0 by 0 is replaced by 25 by 80.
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
    // Creating the console must leave the display as it is, so no write may have reached it yet.
    EXPECT_TRUE(rig.display.writes.empty()) << "nothing is drawn before the first operation";
  }
  // A console without a screen: two of the four devices stay null, and the constructor has to cope
  // with that.
  ConsoleDevices headless{nullptr, nullptr, nullptr, nullptr};
  // The clock and the output are declared before the console that gets their addresses, so they
  // are destroyed after it.
  FakeClock clock;
  FakeOutput file(false);
  headless.clock = &clock;
  headless.output = &file;
  TextConsole console(headless);
  EXPECT_EQ(console.screenRows(), 25);
  EXPECT_EQ(console.screenColumns(), 80);
  EXPECT_TRUE(console.outputIsStream());
}

// Two limits apply together, the screen's size and 255. On 25 by 80, row 26 and column 81 fail by
// size; on 300 by 300, 256 fails although the screen has that row and column.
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
    // Starting at 3,4 lets the refused cases prove that the cursor did not move, not even by the
    // one valid coordinate.
    ConsoleRig rig(c.size, true, {3, 4});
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

// Foregrounds run from 0 to 31 and backgrounds from 0 to 15, but the byte has room for less.
// Foreground 23 gives 7 in the low bits plus 128 for being 16 or more, and background 15 gives 7 *
// 16 = 112, together 247. Background 8 adds nothing, so 15 on 8 is 15.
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
    // The colours are returned as they were set. They could not be worked out from the byte, where
    // backgrounds 0 and 8 look alike.
    EXPECT_EQ(rig.console.foreground(), c.foreground);
    EXPECT_EQ(rig.console.background(), c.background);
  }
}

TEST(TextConsoleSetColor, RejectsValuesOutsideTheRangesAndKeepsTheColours) {
  const int bad[][2] = {{32, 0}, {0, 16}, {-1, 0}, {0, -1}, {300, 0}, {0, 255}};
  for (const auto& colours : bad) {
    ConsoleRig rig;
    // Colours other than the default 7 and 0, so a refused call that reset them would be caught as
    // well.
    rig.console.setColor(4, 1);
    EXPECT_EQ(runErrorOf([&] { rig.console.setColor(colours[0], colours[1]); }),
              err::ILLEGAL_FUNCTION_CALL)
        << colours[0] << "," << colours[1];
    EXPECT_EQ(rig.console.foreground(), 4);
    EXPECT_EQ(rig.console.background(), 1);
    EXPECT_EQ(rig.console.attribute(), 20);
  }
}

// Both kinds of row are filled first: "last row" stays on row 25, and "window" is printed on row
// 24 and scrolls to row 23. Clearing must blank them alike, although scrolling leaves row 25
// alone.
TEST(TextConsoleClearScreen, BlanksEveryRowInTheCurrentAttribute) {
  ConsoleRig rig({25, 80}, true, {12, 30});
  rig.console.locate(25, 1);
  rig.console.printLine("last row");
  rig.console.printLine("window");
  rig.console.setColor(14, 1);
  rig.console.clearScreen();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const auto& cell = rig.console.cell(row, column);
      ASSERT_EQ(cell.character, ' ') << row << "," << column;
      // Background 1 times 16 plus foreground 14, the colours set just before the clearing.
      ASSERT_EQ(cell.attribute, 16 + 14) << row << "," << column;
    }
  }
  EXPECT_EQ(rig.console.cursorRow(), 1);
  EXPECT_EQ(rig.console.cursorColumn(), 1);
  EXPECT_EQ(rig.console.attribute(), 30);
}

// printLine from a given cursor on a cleared 80-column screen.
struct PrintCase {
  const char* name;
  int row, column;
  std::string text;
  // Includes the line end that printLine adds, so endRow is one below the last row written or left
  // by a move, and endColumn is 1.
  int endRow, endColumn;
  // Expected rows (row number, its first characters; the rest of the row stays blank).
  std::vector<std::pair<int, std::string>> rows;
};

// Builds a repeating alphabet. As 80 is not a multiple of 26, a wrapped part starts at another
// letter: letters(85).substr(80) is "CDEFG". A row that starts over or loses a letter therefore
// differs from the expected one. A count of 0 gives an empty text.
std::string letters(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

TEST(TextConsolePrintLine, WritesFitsAndWrapsOnTheScreen) {
  // One blank fewer than the name says, for columns 1 to 74; the text itself begins at 75.
  const std::string blank75(74, ' ');
  // A text moves to a new row when it does not fit behind the cursor, unless the cursor is already
  // in column 1. So 90 letters from column 2 leave row 3 blank, put 80 on row 4 and 10 on row 5,
  // while 85 from column 1 start on row 3. CR LF counts as two line ends: "ef" on row 5, nothing
  // on row 6, "gh" on row 7.
  const PrintCase cases[] = {
      {"empty text only ends the line", 3, 5, "", 4, 1, {{3, ""}, {4, ""}}},
      {"short text", 3, 1, "Hello", 4, 1, {{3, "Hello"}, {4, ""}}},
      {"80 characters fill the row, no empty row",
       3,
       1,
       letters(80),
       4,
       1,
       {{3, letters(80)}, {4, ""}}},
      {"the 81st character wraps",
       3,
       1,
       letters(81),
       5,
       1,
       {{3, letters(80)}, {4, letters(81).substr(80)}, {5, ""}}},
      {"200 characters wrap twice",
       3,
       1,
       letters(200),
       6,
       1,
       {{3, letters(80)}, {4, letters(160).substr(80)}, {5, letters(200).substr(160)}}},
      {"10 characters at column 75 start a new row",
       3,
       75,
       letters(10),
       5,
       1,
       {{3, ""}, {4, letters(10)}, {5, ""}}},
      {"6 characters at column 75 just fit",
       3,
       75,
       letters(6),
       4,
       1,
       {{3, blank75 + letters(6)}, {4, ""}}},
      {"a text too long for any row is not moved from column 1",
       3,
       1,
       letters(85),
       5,
       1,
       {{3, letters(80)}, {4, letters(85).substr(80)}}},
      {"a long text from column 2 moves first and then wraps",
       3,
       2,
       letters(90),
       6,
       1,
       {{3, ""}, {4, letters(80)}, {5, letters(90).substr(80)}}},
      {"CR and LF each make a new line",
       3,
       1,
       "ab\rcd\nef\r\ngh",
       8,
       1,
       {{3, "ab"}, {4, "cd"}, {5, "ef"}, {6, ""}, {7, "gh"}}},
      {"other control codes are characters",
       3,
       1,
       std::string("a\x01\x1b\x7f\0z", 6),
       4,
       1,
       {{3, std::string("a\x01\x1b\x7f\0z", 6)}}},
      {"the bell does not move the cursor", 3, 1, "a\ab", 4, 1, {{3, "ab"}}},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleRig rig;
    rig.console.clearScreen();
    // The position is set after clearing, because clearScreen itself sends the cursor to 1,1.
    rig.console.locate(c.row, c.column);
    rig.console.printLine(c.text);
    EXPECT_EQ(rig.console.cursorRow(), c.endRow);
    EXPECT_EQ(rig.console.cursorColumn(), c.endColumn);
    for (const auto& [row, start] : c.rows) {
      // Comparing all 80 columns also catches stray characters behind the text. A start may have
      // at most 80 characters, as the unsigned subtraction would otherwise wrap round.
      std::string expected = start + std::string(80 - start.size(), ' ');
      EXPECT_EQ(rig.row(row), expected) << "row " << row;
    }
  }
}

TEST(TextConsolePrintLine, ChangesOnlyItsOwnCellsInTheCurrentAttribute) {
  ConsoleRig rig;
  rig.console.clearScreen();
  rig.console.locate(2, 1);
  // Set only after the clearing, which gave the cells attribute 7; column 5 must still have it
  // after four characters are printed.
  rig.console.setColor(4, 0);
  rig.console.printLine("ab  ");
  for (int column = 1; column <= 4; ++column) EXPECT_EQ(rig.console.cell(2, column).attribute, 4);
  EXPECT_EQ(rig.console.cell(2, 5).attribute, 7);
  EXPECT_EQ(rig.console.cell(2, 3).character, ' ');
  EXPECT_EQ(rig.output.bytes, "") << "screen text never goes to standard output";
}

// Each bell in the text becomes one byte on standard output, while x and y go to neighbouring
// cells of the screen.
TEST(TextConsolePrintLine, BellInTextBeepsThroughStandardOutput) {
  ConsoleRig rig;
  rig.console.printLine("x\a\ay");
  EXPECT_EQ(rig.output.bytes, "\a\a");
  EXPECT_EQ(rig.row(1).substr(0, 3), "xy ");
}

// Rows 1 to 23 hold "row N", row 25 holds "last" and the cursor is on row 24.
void fillScreen(ConsoleRig& rig) {
  rig.console.clearScreen();
  // Row 25 is written first, because a line ended there scrolls the window. At this point the
  // window is blank; after the loop, the scroll would shift the numbered rows.
  rig.console.locate(25, 1);
  rig.console.printLine("last");
  rig.console.locate(1, 1);
  // Stops at 23 because ending a line on row 24 would already scroll "row 1" away.
  for (int row = 1; row <= 23; ++row) rig.console.printLine("row " + std::to_string(row));
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  ASSERT_EQ(rig.console.cursorRow(), 24);
}

// Gives a whole row as rig.row returns it. The text may have at most 80 characters: with more, the
// unsigned 80 - text.size() wraps to a huge count and the string cannot be built.
std::string padded(const std::string& text) {
  return text + std::string(80 - text.size(), ' ');
}

// Ending a line on row 24 or 25 moves rows 2 to 24 up by one and blanks row 24. Printed on row 24,
// "row 24" ends up on row 23. Printed on row 25, "bottom" replaces "last" and stays, and row 23
// receives the blank that row 24 held.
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
    // Changed after filling, so cells blanked or written from here on have 1 * 16 + 15 = 31 and
    // the older ones keep 7.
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
    // Row 25 gets the new attribute only if the text was written there; the scroll must not
    // recolour it.
    EXPECT_EQ(rig.console.cell(25, 1).attribute, c.row == 25 ? 31 : 7);
    EXPECT_EQ(rig.console.cursorRow(), 24);
    EXPECT_EQ(rig.console.cursorColumn(), 1);
  }
}

// The first 80 letters fill row 25. The 81st scrolls the window and goes to row 24 as the start of
// "CDEFG", and the line end scrolls once more, lifting it to row 23. After two scrolls "row 23" is
// on row 21, and the blank row 24 from before is on row 22.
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

struct StreamCase {
  const char* name;
  std::vector<std::string> lines;
  bool beepAfterEach;
  // The exact output of the whole case, beeps included, with nothing added between the lines.
  std::string bytes;
};

TEST(TextConsoleStream, RedirectedOutputGetsLinesEndingInCrLf) {
  // Widths play no part here: 79, 100 and 81 letters each come out as one line. Escape and high
  // bytes pass through, and each CR or LF inside a text turns into CR LF.
  const StreamCase cases[] = {
      {"lines",
       {"abc", "QXMAIN.DAT not found      "},
       false,
       "abc\r\nQXMAIN.DAT not found      \r\n"},
      {"empty text", {""}, false, "\r\n"},
      {"CR and LF become line ends", {"a\rb\nc\r\nd"}, false, "a\r\nb\r\nc\r\n\r\nd\r\n"},
      {"the bell is a byte", {"a\ab"}, false, "a\ab\r\n"},
      {"beeps follow the text", {"found", "next"}, true, "found\r\n\anext\r\n\a"},
      {"long texts are not wrapped nor moved",
       {letters(79), letters(100), letters(81)},
       false,
       letters(79) + "\r\n" + letters(100) + "\r\n" + letters(81) + "\r\n"},
      {"other bytes pass unchanged",
       {std::string("\x01\x1b[2J\xff", 6)},
       false,
       std::string("\x01\x1b[2J\xff\r\n", 8)},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleRig rig({25, 80}, false, {5, 1});
    // Guards the rest of the case: without redirection the lines would be drawn on the screen and
    // the byte checks would mean nothing.
    ASSERT_TRUE(rig.console.outputIsStream());
    for (const std::string& line : c.lines) {
      rig.console.printLine(line);
      if (c.beepAfterEach) rig.console.beep();
    }
    EXPECT_EQ(rig.output.bytes, c.bytes);
    // The screen and its cursor are left alone.
    EXPECT_EQ(rig.console.cursorRow(), 5);
    EXPECT_EQ(rig.console.cursorColumn(), 1);
    // The whole screen is checked, since text could be drawn without the cursor showing it.
    for (int row = 1; row <= 25; ++row) ASSERT_EQ(rig.row(row), padded("")) << row;
  }
}

TEST(TextConsoleStream, ScreenOperationsStillActOnTheScreen) {
  ConsoleRig rig({25, 80}, false);
  rig.console.setColor(0, 2);
  rig.console.clearScreen();
  rig.console.locate(9, 1);
  rig.console.printLine("banner");
  // Background 2 and foreground 0 give 2 * 16 = 32, left by the clearing and not by the text,
  // whose letters never reach this cell.
  EXPECT_EQ(rig.console.cell(9, 1).attribute, 32);
  EXPECT_EQ(rig.console.cell(9, 1).character, ' ');
  EXPECT_EQ(rig.console.cursorRow(), 9);
  EXPECT_EQ(rig.output.bytes, "banner\r\n");
  EXPECT_FALSE(rig.display.writes.empty()) << "the cleared screen is drawn";
}

// The output is not redirected here, and the bell still goes to it as a byte, with no cursor move
// and no drawing.
TEST(TextConsoleBeep, WritesTheBellToStandardOutputOnly) {
  ConsoleRig rig({25, 80}, true, {4, 9});
  rig.console.beep();
  EXPECT_EQ(rig.output.bytes, "\a");
  EXPECT_EQ(rig.console.cursorRow(), 4);
  EXPECT_EQ(rig.console.cursorColumn(), 9);
  EXPECT_TRUE(rig.display.writes.empty());
}

}  // namespace
}  // namespace vantrel::test
