// The built vantrel in a real terminal (a private tmux server) that is narrowed during the run and
// widened again: the run draws its screen again each time, so it ends as an undisturbed run does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tmux.h"
#include "support/traced_run.h"

namespace vantrel {
namespace {

using test::shellQuote;
using test::TempDir;
using test::TmuxSession;

// A copy of the demo drive in `dir/drive`, and a session running vantrel there, by
// `command` (the built program when empty), which tells `done` once the run has ended.
TmuxSession runOnDemoDrive(const TempDir& dir, const std::string& command = {}) {
  std::filesystem::copy(std::filesystem::path(VANTREL_SOURCE_DIR) / "demo/drive", dir / "drive",
                        std::filesystem::copy_options::recursive);
  const std::string run = command.empty() ? shellQuote(VANTREL_BINARY) : command;
  return TmuxSession(dir.path(), [&](const std::string& tmux) {
    return "cd " + shellQuote((dir / "drive").string()) + " && " + run + "; echo $? > ../status; " +
           tmux + " wait-for -S done; sleep 3600";
  });
}

std::string rowText(const std::vector<test::ScreenCell>& row) {
  std::string text;
  for (const test::ScreenCell& cell : row) text += cell.glyph;
  return text;
}

TEST(ResizeInTerminalTest, NarrowedAndWidenedDuringTheRunItEndsAsAnUndisturbedRun) {
  if (!test::straceRuns()) GTEST_SKIP() << "strace cannot trace here";
  TempDir calm;
  TmuxSession calmSession = runOnDemoDrive(calm);

  // Held in the first pause, and again at the second deletion (QXMESS.DAT, stage 3): by then
  // the run has drawn its second report on the narrowed terminal.
  TempDir dir;
  test::HeldRun run(dir.path(), "unlinkat:when=2");
  TmuxSession session = runOnDemoDrive(dir, run.command());
  ASSERT_TRUE(run.waitUntilHeld()) << run.trace();
  ASSERT_TRUE(session.resize(40, 25));
  run.release();
  ASSERT_TRUE(run.waitUntilHeld(2)) << run.trace();
  const auto narrow = session.screen(40);
  ASSERT_GE(narrow.size(), 9u);
  EXPECT_EQ(rowText(narrow[0]), "QXDOORS.DAT found, removing...          ");
  EXPECT_EQ(rowText(narrow[1]), "QXMAIN.DAT not found                    ");
  EXPECT_EQ(rowText(narrow[8]), "Vantrel v1.7 (c) 2026 The Vantrel team  ");
  ASSERT_TRUE(session.resize(80, 25));
  run.release();

  ASSERT_TRUE(session.waitFor("done"));
  ASSERT_TRUE(calmSession.waitFor("done"));
  EXPECT_EQ(dir.read("status"), "0\n");
  const auto expected = calmSession.screen();
  const auto shown = session.screen();
  ASSERT_EQ(shown.size(), expected.size());
  for (std::size_t row = 0; row < expected.size(); ++row) {
    SCOPED_TRACE("row " + std::to_string(row + 1));
    ASSERT_EQ(rowText(shown[row]), rowText(expected[row]));
    for (std::size_t column = 0; column < expected[row].size(); ++column) {
      SCOPED_TRACE("column " + std::to_string(column + 1));
      EXPECT_EQ(shown[row][column].foreground, expected[row][column].foreground);
      EXPECT_EQ(shown[row][column].background, expected[row][column].background);
      EXPECT_EQ(shown[row][column].blink, expected[row][column].blink);
    }
  }
  const TmuxSession::Cursor cursor = session.cursor();
  const TmuxSession::Cursor calmCursor = calmSession.cursor();
  EXPECT_EQ(cursor.row, calmCursor.row);
  EXPECT_EQ(cursor.column, calmCursor.column);
  EXPECT_TRUE(cursor.visible);
}

}  // namespace
}  // namespace vantrel
