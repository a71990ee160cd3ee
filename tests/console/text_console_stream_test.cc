// The cell model's standard output: redirected, it gets each line ending in CR LF, unwrapped,
// while screen operations still act on the screen; the bell goes to it only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles/fake_console_devices.h"
#include "screen_text.h"

namespace vantrel::test {
namespace {

using namespace screen_text;

struct StreamCase {
  const char* name;
  // Printed one after the other on the same console, so the expected bytes are those of the whole
  // sequence.
  std::vector<std::string> lines;
  bool beepAfterEach;
  std::string bytes;
};

TEST(TextConsoleStream, RedirectedOutputGetsLinesEndingInCrLf) {
  // CR and LF inside a text are each replaced by a full CR LF, so "c\r\nd" gives two line ends
  // between c and d. Trailing blanks are kept, and a beep comes after the CR LF of its line, not
  // before it.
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
    // The cursor starts at row 5 so that both a move and a reset to row 1 would be noticed.
    ConsoleRig rig({25, 80}, false, {5, 1});
    ASSERT_TRUE(rig.console.outputIsStream());
    for (const std::string& line : c.lines) {
      rig.console.printLine(line);
      if (c.beepAfterEach) rig.console.beep();
    }
    EXPECT_EQ(rig.output.bytes, c.bytes);
    // The screen and its cursor are left alone.
    EXPECT_EQ(rig.console.cursorRow(), 5);
    EXPECT_EQ(rig.console.cursorColumn(), 1);
    for (int row = 1; row <= 25; ++row) ASSERT_EQ(rig.row(row), padded("")) << row;
  }
}

// Clearing and locating work as usual, but printLine sends its text to the output only. Cell 9,1
// stays blank with attribute 2 * 16 + 0 = 32 from the clearing, and the cursor stays on row 9,
// where locate put it.
TEST(TextConsoleStream, ScreenOperationsStillActOnTheScreen) {
  ConsoleRig rig({25, 80}, false);
  rig.console.setColor(0, 2);
  rig.console.clearScreen();
  rig.console.locate(9, 1);
  rig.console.printLine("banner");
  EXPECT_EQ(rig.console.cell(9, 1).attribute, 32);
  EXPECT_EQ(rig.console.cell(9, 1).character, ' ');
  EXPECT_EQ(rig.console.cursorRow(), 9);
  EXPECT_EQ(rig.output.bytes, "banner\r\n");
  EXPECT_FALSE(rig.display.writes.empty()) << "the cleared screen is drawn";
}

TEST(TextConsoleBeep, WritesTheBellToStandardOutputOnly) {
  ConsoleRig rig({25, 80}, true, {4, 9});
  rig.console.beep();
  EXPECT_EQ(rig.output.bytes, "\a");
  EXPECT_EQ(rig.console.cursorRow(), 4);
  EXPECT_EQ(rig.console.cursorColumn(), 9);
  // A beep alone draws nothing, so the display must have received no write at all.
  EXPECT_TRUE(rig.display.writes.empty());
}

}  // namespace
}  // namespace vantrel::test
