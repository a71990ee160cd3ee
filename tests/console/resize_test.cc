// A resized terminal may move what it shows: the console draws every cell again at the new size,
// during a pause too, and the pause keeps its length.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/drawing_rig.h"

namespace vantrel::test {
namespace {

constexpr std::int64_t TICK_18 = 988'657'221;  // the end of a one-second pause begun at 0
constexpr std::int64_t MS = 1'000'000;

// The banner and two reports, one of them longer than a narrow terminal's row.
void drawReport(TextConsole& console) {
  console.clearScreen();
  console.locate(9, 1);
  console.setColor(8, 0);
  console.printLine("Vantrel v1.7 (c) 2026 The Vantrel team");
  console.locate(1, 1);
  console.setColor(4, 0);
  console.printLine("QXDOORS.DAT found, removing...");
  console.locate(7, 1);
  console.printLine("callers.tmp found, appending to callers.log");
  console.setColor(15, 0);
}

TEST(Resize, DuringAPauseEveryCellIsDrawnAgainAndThePauseKeepsItsTicks) {
  const struct {
    const char* name;
    std::vector<ScreenSize> sizes;
  } cases[] = {
      {"narrower and back", {{25, 40}, {25, 80}}},
      {"narrower", {{25, 40}}},
      {"shorter", {{10, 80}}},
      {"wider and taller", {{30, 100}}},
      {"three in a row", {{24, 60}, {25, 30}, {40, 120}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DrawingRig rig;
    drawReport(rig.console);
    rig.play();
    const std::size_t writesBefore = rig.display.writes.size();
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      rig.resizeDuringPause(static_cast<std::int64_t>(i + 1) * 200 * MS, c.sizes[i]);
    }
    rig.console.sleepSeconds(1);

    // Neither cut short nor made longer, and no key: every wait has the pause's own baseline
    // and deadline.
    EXPECT_EQ(rig.clock.time, TICK_18);
    EXPECT_EQ(rig.keyboard.typed, 0u);
    ASSERT_EQ(rig.keyboard.waits.size(), c.sizes.size() + 1);
    for (const auto& wait : rig.keyboard.waits) {
      EXPECT_EQ(wait.baseline, 0u);
      EXPECT_EQ(wait.deadline, TICK_18);
    }
    // Each resize drawn at once, while the pause went on: one write after each.
    ASSERT_EQ(rig.display.resizes.size(), c.sizes.size());
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      EXPECT_EQ(rig.display.resizes[i].beforeWrite, writesBefore + i);
    }
    EXPECT_EQ(rig.display.writes.size(), writesBefore + c.sizes.size());
    rig.expectTerminalShowsModel();
    EXPECT_FALSE(rig.terminal.cursorVisible());

    // The run goes on at the new size, and its end shows the cursor below the last report.
    rig.console.locate(2, 1);
    rig.console.setColor(2, 0);
    rig.console.printLine("QXMAIN.DAT not found");
    rig.console.finish();
    rig.expectTerminalShowsModel();
    EXPECT_TRUE(rig.terminal.cursorVisible());
    EXPECT_EQ(rig.terminal.cursorRow(), 3);
    EXPECT_EQ(rig.terminal.cursorColumn(), 1);
  }
}

TEST(Resize, AKeyStillEndsAPauseThatAResizeWoke) {
  DrawingRig rig;
  drawReport(rig.console);
  rig.resizeDuringPause(200 * MS, {25, 40});
  rig.keyboard.pressAt(500 * MS);
  rig.console.sleepSeconds(1);
  EXPECT_EQ(rig.clock.time, 500 * MS);
  EXPECT_EQ(rig.keyboard.typed, 1u);
  rig.expectTerminalShowsModel();
}

TEST(Resize, BetweenOperationsTheNextOneDrawsEverythingAgain) {
  DrawingRig rig;
  // Before the first drawing the terminal keeps what it had; the first drawing fits the new size.
  rig.display.resize({25, 40});
  rig.console.setColor(4, 0);
  EXPECT_TRUE(rig.display.writes.empty());
  rig.console.clearScreen();
  rig.console.printLine(std::string(50, '#'));
  rig.expectTerminalShowsModel();
  EXPECT_EQ(rig.console.screenColumns(), 80) << "the cells keep the size the run started with";

  // An operation that changes no cell draws them all again after a resize: the ten cells that
  // the narrow terminal could not show appear.
  rig.display.resize({25, 80});
  rig.console.setColor(15, 0);
  rig.expectTerminalShowsModel();
  EXPECT_EQ(rig.terminal.cell(1, 50).glyph, U'#');

  // The end of the run after a resize: every cell, then the cursor where the console has it.
  rig.display.resize({25, 30});
  rig.console.finish();
  rig.expectTerminalShowsModel();
  EXPECT_TRUE(rig.terminal.cursorVisible());
  EXPECT_EQ(rig.terminal.cursorRow(), 2);
  EXPECT_EQ(rig.terminal.cursorColumn(), 1);
}

}  // namespace
}  // namespace vantrel::test
