// The built vantrel in a real terminal (a private tmux server, 80 by 25).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "support/screen_rows.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "support/traced_run.h"

namespace vantrel {
namespace {

using test::BLACK, test::DARK_GREY, test::GREEN, test::RED, test::expectRows;
using test::shellQuote;
using test::TempDir;
using test::TmuxSession;

// Runs vantrel in the drive `dir/drive` inside tmux, held in its first pause; the shell around
// it records the terminal mode before and after, the exit status and what is still typed ahead.
std::string wrapped(const TempDir& dir, const test::HeldRun& run, const std::string& tmux) {
  std::string d = shellQuote(dir.path().string());
  return "cd " + d + "/drive && stty -g > ../stty.before && " + run.command() +
         "; echo $? > ../status; stty -g > ../stty.after; stty -icanon -echo min 0 time 5; "
         "dd bs=64 count=1 of=../pending 2>/dev/null; " +
         tmux + " wait-for -S done; sleep 3600";
}

TEST(RunInTerminalTest, ReportsOnRowsOneToNineAndGivesTheTerminalBack) {
  if (!test::straceRuns()) GTEST_SKIP() << "strace cannot trace here";
  TempDir dir;
  dir.write("drive/qx/QXDOORS.DAT", "stale");
  dir.write("drive/qx/qxfile.dat", "stale");
  dir.makeDirectory("drive/qx/work");
  // A read-only file: a failure worth telling, which standard error, the terminal here, keeps to
  // itself so that the screen stays as it is.
  dir.write("drive/qx/QXMESS.DAT", "stale");
  ASSERT_EQ(chmod((dir / "drive/qx/QXMESS.DAT").c_str(), 0444), 0);
  test::HeldRun run(dir.path());
  TmuxSession session(dir.path(), [&](const std::string& tmux) { return wrapped(dir, run, tmux); });

  // A key typed during the first pause ends that pause only.
  ASSERT_TRUE(run.waitUntilHeld()) << run.trace();
  session.sendKeys("x");
  ASSERT_TRUE(run.waitUntilQueued(1));
  const auto released = std::chrono::steady_clock::now();
  run.release();
  ASSERT_TRUE(session.waitFor("done"));
  const auto afterRelease = std::chrono::steady_clock::now() - released;

  expectRows(session.screen(), {
                                   {1, "QXDOORS.DAT found, removing...", RED},
                                   {2, "QXMAIN.DAT not found      ", GREEN},
                                   {3, "QXMESS.DAT not found", GREEN},
                                   {4, "QXFILE.DAT found, removing...", RED},
                                   {5, "QXWHOSON.DAT not found", GREEN},
                                   {6, "DOOR.SYS not found", GREEN},
                                   {7, "Callers.Tmp not found", GREEN},
                                   {8, "", BLACK},
                                   {9, "Vantrel v1.7 (c) 2026 The Vantrel team", DARK_GREY},
                               });
  auto cursor = session.cursor();
  EXPECT_EQ(cursor.row, 8);
  EXPECT_EQ(cursor.column, 1);
  EXPECT_TRUE(cursor.visible);

  EXPECT_EQ(dir.read("status"), "0\n");
  EXPECT_EQ(dir.read("stty.after"), dir.read("stty.before"));
  EXPECT_EQ(dir.read("pending"), "x");
  EXPECT_FALSE(dir.exists("drive/qx/QXDOORS.DAT"));
  EXPECT_FALSE(dir.exists("drive/qx/qxfile.dat"));
  EXPECT_TRUE(dir.exists("drive/qx/QXMESS.DAT"));
  for (int row = 10; row <= 25; ++row) {
    EXPECT_EQ(session.rowText(row).find_first_not_of(' '), std::string::npos) << "row " << row;
  }
  // The key ended the first pause at once; the six pauses after it, of at least 17 ticks each,
  // took their 5.6 s from the moment the run was let go.
  EXPECT_TRUE(run.heldPauseEndedOnTheKey()) << run.trace();
  EXPECT_GT(afterRelease, std::chrono::milliseconds(5500)) << "more than one pause was cut short";
}

TEST(RunInTerminalTest, ATerminalShorterThanTheReportStillGetsTheWholeRun) {
  TempDir dir;
  dir.write("drive/qx/DOOR.SYS", "stale");
  dir.write("drive/qx/CALLERS.TMP", "a,b\r\n");
  dir.makeDirectory("drive/qx/work");
  TmuxSession session(
      dir.path(),
      [&](const std::string& tmux) {
        return "cd " + shellQuote((dir / "drive").string()) + " && " + shellQuote(VANTREL_BINARY) +
               "; echo $? > ../status; " + tmux + " wait-for -S done; sleep 3600";
      },
      80, 6);
  ASSERT_TRUE(session.waitFor("done"));
  // Rows 7 to 9 lie below this terminal; the stages still run and nothing waits for a key.
  EXPECT_EQ(dir.read("status"), "0\n");
  EXPECT_FALSE(dir.exists("drive/qx/DOOR.SYS"));
  EXPECT_FALSE(dir.exists("drive/qx/CALLERS.TMP"));
  EXPECT_TRUE(dir.exists("drive/qx/work/CALLERS.LOG"));
  expectRows(session.screen(), {{6, "DOOR.SYS found, removing...", RED}});
  EXPECT_EQ(session.cursor().row, 6);
}

}  // namespace
}  // namespace vantrel
