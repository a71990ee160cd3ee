// Drawing the cell model on a terminal with ANSI escape sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "console/cp437.h"
#include "console/drawing_rig.h"

namespace vantrel::test {
namespace {

// Gives the other 253 byte values in ascending order. Three values below ESC are left out, so ESC
// (27) stands at index 24 and shows in column 25 when printed from column 1.
std::string allBytesButBellCrLf() {
  std::string text;
  for (int code = 0; code < 256; ++code)
    if (code != 7 && code != 10 && code != 13) text += static_cast<char>(code);
  return text;
}

TEST(AnsiDrawing, TheTerminalShowsTheModelAfterEveryOperation) {
  DrawingRig rig;
  rig.console.clearScreen();
  rig.expectTerminalShowsModel();
  // Row 25 is the last of the default screen, so ending a line here leaves no row below for the
  // cursor.
  rig.console.locate(25, 1);
  rig.console.setColor(30, 5);
  rig.console.printLine("on the last row");
  rig.expectTerminalShowsModel();
  rig.console.locate(1, 1);
  for (int row = 0; row < 30; ++row) {  // scrolls the window several times
    // The colours run through foregrounds 0 to 29 and backgrounds 0 to 15, blinking ones included,
    // so a scroll must move attributes along with characters. The longest line is "29 " and 59
    // bytes, 62 columns, so each takes a single row.
    rig.console.setColor(row % 32, row % 16);
    rig.console.printLine(std::to_string(row) + " " +
                          allBytesButBellCrLf().substr(0, static_cast<std::size_t>(30 + row)));
  }
  rig.expectTerminalShowsModel();
  rig.console.setColor(15, 0);
  rig.console.printLine(allBytesButBellCrLf());  // wraps over four rows
  rig.expectTerminalShowsModel();
  rig.console.clearScreen();
  rig.expectTerminalShowsModel();
}

TEST(AnsiDrawing, PaletteMappingAndBlink) {
  DrawingRig rig;
  rig.console.clearScreen();
  // Every pair of colours gets a cell of its own, in rows 1 to 16 and columns 1 to 32. That is
  // clear of the last row, so nothing scrolls a cell away before it is checked.
  for (int background = 0; background < 16; ++background) {
    for (int foreground = 0; foreground < 32; ++foreground) {
      rig.console.locate(background + 1, foreground + 1);
      rig.console.setColor(foreground, background);
      rig.console.printLine("X");
      rig.play();
      const auto& shown = rig.terminal.cell(background + 1, foreground + 1);
      SCOPED_TRACE(testing::Message() << "colour " << foreground << " on " << background);
      // Foreground 16 and up is the same colour blinking, and only the low three bits of the
      // background count. Colour 20 on 9, for instance, is foreground 4 (SGR 31) blinking on
      // background 1 (SGR 44).
      EXPECT_EQ(shown.foreground, SGR_FOREGROUND[foreground & 15]);
      EXPECT_EQ(shown.background, SGR_BACKGROUND[background & 7]);
      EXPECT_EQ(shown.blink, foreground >= 16);
    }
  }
  EXPECT_EQ(rig.terminal.problems(), std::vector<std::string>{});
}

TEST(AnsiDrawing, CodePage437Glyphs) {
  // The samples include codes that are controls in ASCII, such as 7, 10, 13 and 27: here they must
  // give their pictures, not the control itself.
  const struct {
    int code;
    const char* utf8;
  } cases[] = {
      {0, " "},        {1, "\u263A"},   {2, "\u263B"},   {3, "\u2665"},   {7, "\u2022"},
      {8, "\u25D8"},   {10, "\u25D9"},  {13, "\u266A"},  {15, "\u263C"},  {19, "\u203C"},
      {20, "\u00B6"},  {21, "\u00A7"},  {24, "\u2191"},  {27, "\u2190"},  {31, "\u25BC"},
      {32, " "},       {65, "A"},       {126, "~"},      {127, "\u2302"}, {128, "\u00C7"},
      {129, "\u00FC"}, {154, "\u00DC"}, {158, "\u20A7"}, {159, "\u0192"}, {169, "\u2310"},
      {176, "\u2591"}, {179, "\u2502"}, {186, "\u2551"}, {196, "\u2500"}, {201, "\u2554"},
      {205, "\u2550"}, {219, "\u2588"}, {223, "\u2580"}, {224, "\u03B1"}, {225, "\u00DF"},
      {227, "\u03C0"}, {230, "\u00B5"}, {236, "\u221E"}, {240, "\u2261"}, {249, "\u2219"},
      {250, "\u00B7"}, {251, "\u221A"}, {252, "\u207F"}, {254, "\u25A0"}, {255, "\u00A0"},
  };
  for (const auto& c : cases) {
    std::string utf8;
    appendCp437Utf8(utf8, static_cast<std::uint8_t>(c.code));
    EXPECT_EQ(utf8, c.utf8) << "code " << c.code;
  }
  // Every code but 0 (a blank like the space) has a glyph of its own, and none is a control.
  std::set<char32_t> glyphs;
  for (int code = 1; code < 256; ++code) {
    const char32_t glyph = cp437Glyph(static_cast<std::uint8_t>(code));
    // Rules out the C0 controls, DEL and the C1 range up to 0x9F, which a terminal could obey
    // instead of showing.
    EXPECT_TRUE(glyph >= 0x20 && !(glyph >= 0x7f && glyph < 0xa0)) << "code " << code;
    glyphs.insert(glyph);
  }
  // The set drops duplicates, so 255 entries for codes 1 to 255 mean that no two share a glyph.
  // Code 255 has to be a no-break space for this, as code 32 is already the plain one.
  EXPECT_EQ(glyphs.size(), 255u);
}

TEST(AnsiDrawing, NoByteOfATextReachesTheTerminalAsAControl) {
  DrawingRig rig;
  rig.console.clearScreen();
  // The literal is split after \x9b because a hex escape takes in every hex digit that follows,
  // and would swallow the 3 and the 1.
  const std::string text = allBytesButBellCrLf() +
                           "\x1b[2J\x1b]0;title\a\x9b"
                           "31m";
  rig.console.printLine(text);
  rig.expectTerminalShowsModel();
  EXPECT_EQ(rig.terminal.cell(1, 25).glyph, U'\u2190') << "ESC shows as its arrow";
}

TEST(AnsiDrawing, OneWritePerOperationAndNoneWithoutAChange) {
  DrawingRig rig;
  const struct {
    const char* operation;
    std::function<void(TextConsole&)> call;
    std::size_t writes;
  } steps[] = {
      {"setColor first", [](TextConsole& c) { c.setColor(4, 0); }, 0},
      {"clearScreen", [](TextConsole& c) { c.clearScreen(); }, 1},
      {"locate", [](TextConsole& c) { c.locate(24, 1); }, 0},
      {"printLine that scrolls", [](TextConsole& c) { c.printLine(std::string(200, '#')); }, 1},
      {"printLine with a bell", [](TextConsole& c) { c.printLine("a\ab"); }, 1},
      {"beep", [](TextConsole& c) { c.beep(); }, 0},
      {"sleepSeconds", [](TextConsole& c) { c.sleepSeconds(1); }, 0},
      {"failing locate", [](TextConsole& c) { EXPECT_THROW(c.locate(0, 0), RunError); }, 0},
      {"finish", [](TextConsole& c) { c.finish(); }, 1},
      {"finish again", [](TextConsole& c) { c.finish(); }, 0},
  };
  // The steps share one rig, so their order matters: locate needs no write because clearScreen has
  // already hidden the cursor, and the 200 characters scroll because they need three rows from row
  // 24 on. A second finish finds the cursor already shown and has nothing to send.
  for (const auto& step : steps) {
    step.call(rig.console);
    EXPECT_EQ(rig.play(), step.writes) << step.operation;
  }
  rig.expectTerminalShowsModel();
}

TEST(AnsiDrawing, FirstDrawPaintsEveryCellThenOnlyChanges) {
  DrawingRig rig;
  rig.console.locate(3, 1);
  rig.play();
  // The locate did send something, the hiding of the cursor, but the cells keep the terminal's
  // initial '?'.
  EXPECT_EQ(rig.terminal.cell(1, 1).glyph, U'?') << "nothing painted before a cell changes";
  rig.console.printLine("first");
  rig.expectTerminalShowsModel();  // every cell, though only five were written
  rig.console.printLine("abc");
  // One write each for the locate, the full painting and the three changed cells.
  ASSERT_EQ(rig.display.writes.size(), 3u);
  // A full repaint would take at least 2000 bytes, one for each of 25 x 80 cells, so the limit of
  // 30 tells the two apart.
  EXPECT_LT(rig.display.writes.back().size(), 30u) << "only the three new cells are sent";
  rig.expectTerminalShowsModel();
}

TEST(AnsiDrawing, CursorIsHiddenDuringTheRunAndShownAtTheEnd) {
  DrawingRig rig;
  rig.console.setColor(2, 0);
  rig.console.beep();
  rig.console.sleepSeconds(1);
  EXPECT_TRUE(rig.display.writes.empty()) << "these do not place the cursor";
  // The first operation to place the cursor is also the one that hides it.
  rig.console.locate(7, 1);
  rig.play();
  EXPECT_FALSE(rig.terminal.cursorVisible());
  rig.console.printLine("Callers.Tmp not found");
  rig.console.finish();
  rig.play();
  EXPECT_TRUE(rig.terminal.cursorVisible());
  // The text was printed on row 7, so its line end leaves the console's cursor at the start of row
  // 8, and finish must put the terminal's there.
  EXPECT_EQ(rig.terminal.cursorRow(), 8);
  EXPECT_EQ(rig.terminal.cursorColumn(), 1);
  EXPECT_EQ(rig.terminal.problems(), std::vector<std::string>{});
  // Colours are plain again for what comes after the run.
  EXPECT_NE(rig.display.writes.back().find("\x1b[0m"), std::string::npos);
}

// Setting a colour neither paints nor hides the cursor, so finish has nothing to undo and must
// leave the terminal untouched.
TEST(AnsiDrawing, FinishWithoutAHiddenCursorDrawsNothing) {
  DrawingRig rig;
  rig.console.setColor(1, 1);
  rig.console.finish();
  EXPECT_TRUE(rig.display.writes.empty());
}

TEST(AnsiDrawing, RedirectedOutputStillClearsTheTerminal) {
  // With false, the output is not the console: printed text goes to output.bytes and leaves the
  // cells alone, so the clearing is the one write the display gets.
  DrawingRig rig({25, 80}, false);
  rig.console.clearScreen();
  rig.console.locate(1, 1);
  rig.console.printLine("QXDOORS.DAT not found");
  EXPECT_EQ(rig.play(), 1u) << "the text went to standard output, not the terminal";
  rig.expectTerminalShowsModel();
  EXPECT_EQ(rig.terminal.cell(1, 1).glyph, U' ');
  EXPECT_EQ(rig.output.bytes, "QXDOORS.DAT not found\r\n");
}

TEST(AnsiDrawing, AShortTerminalShowsTheTopRowsOfTheScreen) {
  DrawingRig rig(ScreenSize{8, 80});
  EXPECT_EQ(rig.console.screenRows(), 25) << "the report's rows exist on any terminal";
  rig.console.clearScreen();
  rig.console.locate(1, 1);
  rig.console.printLine("on the terminal");
  // Row 9 exists in the console's 25 rows but not on the 8-row terminal. Its text must be kept off
  // the terminal, where placing the cursor on row 9 would be reported as a problem.
  rig.console.locate(9, 1);
  rig.console.printLine("below the terminal");
  rig.console.finish();
  rig.expectTerminalShowsModel();
  // The console's cursor is on row 10 after the second line, so finish has to limit it to the
  // terminal's 8 rows.
  EXPECT_EQ(rig.terminal.cursorRow(), 8) << "the cursor of row 10 shows on the last row";
  EXPECT_EQ(rig.terminal.cursorColumn(), 1);
  EXPECT_TRUE(rig.terminal.cursorVisible());
}

TEST(AnsiDrawing, OtherScreenSizes) {
  for (const ScreenSize size : {ScreenSize{2, 1}, ScreenSize{50, 132}, ScreenSize{24, 80}}) {
    SCOPED_TRACE(testing::Message() << size.rows << "x" << size.columns);
    DrawingRig rig(size);
    rig.console.clearScreen();
    // Sixty lines scroll even the 50-row screen: 253 characters need at least two rows at 132
    // columns, so 120 rows or more in all.
    for (int line = 0; line < 60; ++line) rig.console.printLine(allBytesButBellCrLf());
    rig.console.locate(size.rows, 1);
    rig.console.printLine("bottom");
    rig.expectTerminalShowsModel();
  }
}

}  // namespace
}  // namespace vantrel::test
