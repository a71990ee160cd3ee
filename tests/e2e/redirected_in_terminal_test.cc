// The built vantrel started from a terminal with its standard output redirected to a file: the
// terminal is still the screen, the file gets the report lines, and Ctrl-C is a key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/headless_run.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "support/traced_run.h"

namespace vantrel {
namespace {

using test::shellQuote;
using test::TempDir;
using test::TmuxSession;

TEST(RedirectedInTerminalTest, ShowsTheReportOnTheTerminalAndTakesCtrlCAsAKey) {
  if (!test::straceRuns()) GTEST_SKIP() << "strace cannot trace here";
  TempDir dir;
  dir.write("drive/qx/DOOR.SYS", "stale");
  const std::string d = shellQuote(dir.path().string());
  test::HeldRun run(dir.path());
  TmuxSession session(dir.path(), [&](const std::string& tmux) {
    return "echo earlier text; cd " + d + "/drive && stty -g > ../stty.before && " + run.command() +
           " > ../out; echo $? > ../status; stty -g > ../stty.after; "
           "stty -icanon -echo min 0 time 5; dd bs=64 count=1 of=../pending 2>/dev/null; " +
           tmux + " wait-for -S done; sleep 3600";
  });
  // Ctrl-C during the first pause: it ends that pause and nothing else.
  ASSERT_TRUE(run.waitUntilHeld()) << run.trace();
  std::system((session.tmux() + " send-keys C-c").c_str());
  ASSERT_TRUE(run.waitUntilQueued(1));
  run.release();
  ASSERT_TRUE(session.waitFor("done"));
  EXPECT_TRUE(run.heldPauseEndedOnTheKey()) << run.trace();

  EXPECT_EQ(dir.read("status"), "0\n");
  EXPECT_EQ(dir.read("stty.after"), dir.read("stty.before"));
  EXPECT_EQ(dir.read("pending"), "\x03");
  EXPECT_EQ(dir.read("out"), test::headlessReport({6}));
  // The terminal is still the screen: it was cleared (the earlier text is gone), and the report
  // lines went to the file only, so no cell holds a character. The cursor is back where the last
  // locate put it.
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(session.rowText(row).find_first_not_of(' '), std::string::npos) << "row " << row;
  }
  auto cursor = session.cursor();
  EXPECT_EQ(cursor.row, 7);
  EXPECT_EQ(cursor.column, 1);
  EXPECT_TRUE(cursor.visible);
}

}  // namespace
}  // namespace vantrel
