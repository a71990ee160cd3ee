// The built vantrel typed in a terminal as `setsid -w vantrel`: standard input and output are
// the terminal, but the run has no controlling terminal. Standard input is then the keyboard:
// its mode is taken for the run and given back, a key ends the pause it is typed in and is
// neither echoed nor read.
#include <gtest/gtest.h>
#include <termios.h>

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

TEST(NoControllingTerminalTest, StandardInputIsTheKeyboard) {
  if (!test::straceRuns()) GTEST_SKIP() << "strace cannot trace here";
  TempDir dir;
  dir.write("drive/qx/DOOR.SYS", "stale");
  test::HeldRun run(dir.path());
  TmuxSession session(dir.path(), [&](const std::string& tmux) {
    return "cd " + shellQuote(dir.path().string()) +
           "/drive && stty -g > ../stty.before && setsid -w sh -c " + shellQuote(run.command()) +
           "; echo $? > ../status; stty -g > ../stty.after; stty -icanon -echo min 0 time 5; "
           "dd bs=64 count=1 of=../pending 2>/dev/null; " +
           tmux + " wait-for -S done; sleep 3600";
  });

  // Held in its first pause, which waits on standard input: the terminal is in the run's mode.
  ASSERT_TRUE(run.waitUntilHeld()) << "no pause waited for a key:\n" << run.trace();
  struct termios mode {};
  ASSERT_TRUE(run.terminalMode(mode));
  EXPECT_EQ(mode.c_lflag & (ECHO | ICANON | ISIG), 0u);
  session.sendKeys("q");
  ASSERT_TRUE(run.waitUntilQueued(1));
  run.release();
  ASSERT_TRUE(session.waitFor("done"));

  EXPECT_TRUE(run.heldPauseEndedOnTheKey()) << run.trace();
  EXPECT_EQ(dir.read("status"), "0\n");
  EXPECT_EQ(dir.read("stty.after"), dir.read("stty.before"));
  EXPECT_EQ(dir.read("pending"), "q");
  // The key was not echoed: the screen holds the report and nothing else.
  expectRows(session.screen(), {
                                   {1, "QXDOORS.DAT not found", GREEN},
                                   {2, "QXMAIN.DAT not found      ", GREEN},
                                   {3, "QXMESS.DAT not found", GREEN},
                                   {4, "QXFILE.DAT not found", GREEN},
                                   {5, "QXWHOSON.DAT not found", GREEN},
                                   {6, "DOOR.SYS found, removing...", RED},
                                   {7, "Callers.Tmp not found", GREEN},
                                   {8, "", BLACK},
                                   {9, "Vantrel v1.7 (c) 2026 The Vantrel team", DARK_GREY},
                               });
  for (int row = 10; row <= 25; ++row) {
    EXPECT_EQ(session.rowText(row).find_first_not_of(' '), std::string::npos) << "row " << row;
  }
}

}  // namespace
}  // namespace vantrel
