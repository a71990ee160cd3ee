// The built vantrel run headless: standard output to a file, no terminal at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"
#include "support/tmux.h"

namespace vantrel {
namespace {

using testing::shellQuote;
using testing::TempDir;

// Runs vantrel in `drive` in a new session without a controlling terminal; gives its exit status.
int runHeadless(const TempDir& dir) {
  std::string command = "cd " + shellQuote((dir / "drive").string()) + " && setsid -w " +
                        shellQuote(VANTREL_BINARY) + " < /dev/null > ../out 2> ../err";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HeadlessRunTest, WritesTheReportLinesAndBellsToStandardOutput) {
  TempDir dir;
  dir.write("drive/qx/QXMESS.DAT", "stale");
  dir.write("drive/qx/work/qxwhoson.dat", "stale");
  ASSERT_EQ(runHeadless(dir), 0);
  EXPECT_EQ(dir.read("out"),
            "Vantrel v1.7 (c) 2026 The Vantrel team\r\n"
            "QXDOORS.DAT not found\r\n"
            "QXMAIN.DAT not found      \r\n"
            "QXMESS.DAT found, removing...\r\n\a"
            "QXFILE.DAT not found\r\n"
            "QXWHOSON.DAT found, removing...\r\n\a"
            "DOOR.SYS not found\r\n"
            "Callers.Tmp not found\r\n");
  EXPECT_EQ(dir.read("err"), "");
  EXPECT_FALSE(dir.exists("drive/qx/QXMESS.DAT"));
  EXPECT_FALSE(dir.exists("drive/qx/work/qxwhoson.dat"));
}

}  // namespace
}  // namespace vantrel
