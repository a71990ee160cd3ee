// Writing on the cell model's screen: printLine fits, moves and wraps its text from the cursor,
// changes only its own cells in the current attribute, and beeps a bell through standard output.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "doubles/fake_console_devices.h"
#include "screen_text.h"

namespace vantrel::test {
namespace {

using namespace screen_text;

// printLine from a given cursor on a cleared 80-column screen.
struct PrintCase {
  // SCOPED_TRACE adds this to a failed check, which otherwise would not tell which row of the
  // table it came from.
  const char* name;
  int row, column;
  std::string text;
  // The cursor after the call, with the line end counted: a text that fits on row 3 ends at row 4,
  // column 1.
  int endRow, endColumn;
  // Expected rows (row number, its first characters; the rest of the row stays blank).
  std::vector<std::pair<int, std::string>> rows;
};

TEST(TextConsolePrintLine, WritesFitsAndWrapsOnTheScreen) {
  // 74 blanks cover columns 1 to 74, so what is appended to them starts at column 75.
  const std::string blank75(74, ' ');
  // From column 75, 6 letters end exactly at column 80 and stay, while 10 would reach column 84
  // and move whole to row 4. Filling a row does not open the next one: 80 letters end at row 4, 81
  // at row 5. The text with a zero byte passes its length, 6, because a plain C string would stop
  // at that byte.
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
    // Must follow clearScreen, which puts the cursor back at row 1, column 1.
    rig.console.locate(c.row, c.column);
    rig.console.printLine(c.text);
    EXPECT_EQ(rig.console.cursorRow(), c.endRow);
    EXPECT_EQ(rig.console.cursorColumn(), c.endColumn);
    for (const auto& [row, start] : c.rows) {
      std::string expected = start + std::string(80 - start.size(), ' ');
      EXPECT_EQ(rig.row(row), expected) << "row " << row;
    }
  }
}

// The colour changes between clearing and printing, so attribute 4 marks the printed cells and 7
// the untouched ones. The two trailing blanks are text like the letters: columns 3 and 4 take
// attribute 4 too.
TEST(TextConsolePrintLine, ChangesOnlyItsOwnCellsInTheCurrentAttribute) {
  ConsoleRig rig;
  rig.console.clearScreen();
  rig.console.locate(2, 1);
  rig.console.setColor(4, 0);
  rig.console.printLine("ab  ");
  for (int column = 1; column <= 4; ++column) EXPECT_EQ(rig.console.cell(2, column).attribute, 4);
  EXPECT_EQ(rig.console.cell(2, 5).attribute, 7);
  EXPECT_EQ(rig.console.cell(2, 3).character, ' ');
  EXPECT_EQ(rig.output.bytes, "") << "screen text never goes to standard output";
}

TEST(TextConsolePrintLine, BellInTextBeepsThroughStandardOutput) {
  ConsoleRig rig;
  rig.console.printLine("x\a\ay");
  EXPECT_EQ(rig.output.bytes, "\a\a");
  // The blank in column 3 shows that neither bell took a cell.
  EXPECT_EQ(rig.row(1).substr(0, 3), "xy ");
}

}  // namespace
}  // namespace vantrel::test
