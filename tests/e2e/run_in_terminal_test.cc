// The built vantrel in a real terminal (a private tmux server, 80 by 25).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/temp_dir.h"
#include "support/tmux.h"

namespace vantrel {
namespace {

using testing::shellQuote;
using testing::TempDir;
using testing::TmuxSession;

constexpr int RED = 1, GREEN = 2, BLACK = 0, DARK_GREY = 8;

struct Row {
  int row;
  std::string text;
  int foreground;
};

// Runs vantrel in the drive `dir/drive` inside tmux; the shell around it records the terminal
// mode before and after, the exit status, the time the run took, and what is still typed ahead.
std::string wrapped(const TempDir& dir, const std::string& tmux) {
  std::string d = shellQuote(dir.path().string());
  return "cd " + d + "/drive && stty -g > ../stty.before && " + tmux +
         " wait-for -S started; t0=$(date +%s%N); " + shellQuote(VANTREL_BINARY) +
         "; echo $? > ../status; t1=$(date +%s%N); echo $(( (t1 - t0) / 1000000 )) > ../elapsed; "
         "stty -g > ../stty.after; stty -icanon -echo min 0 time 5; "
         "dd bs=64 count=1 of=../pending 2>/dev/null; " +
         tmux + " wait-for -S done; sleep 60";
}

TEST(RunInTerminalTest, ReportsOnRowsOneToNineAndGivesTheTerminalBack) {
  TempDir dir;
  dir.write("drive/qx/QXDOORS.DAT", "stale");
  dir.write("drive/qx/qxfile.dat", "stale");
  dir.makeDirectory("drive/qx/work");
  // The session's command needs the socket path, known only once the session object exists:
  // the command waits for a file the test writes next.
  TmuxSession session(dir.path(), "while [ ! -f " + shellQuote((dir / "go.sh").string()) +
                                      " ]; do sleep 0.05; done; sh " +
                                      shellQuote((dir / "go.sh").string()));
  dir.write("go.sh.tmp", wrapped(dir, session.tmux()));
  std::filesystem::rename(dir / "go.sh.tmp", dir / "go.sh");

  ASSERT_TRUE(session.waitFor("started"));
  // A key in the middle of the first pause ends that pause only.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  session.sendKeys("x");
  ASSERT_TRUE(session.waitFor("done"));

  const Row rows[] = {
      {1, "QXDOORS.DAT found, removing...", RED}, {2, "QXMAIN.DAT not found      ", GREEN},
      {3, "QXMESS.DAT not found", GREEN},          {4, "QXFILE.DAT found, removing...", RED},
      {5, "QXWHOSON.DAT not found", GREEN},        {6, "DOOR.SYS not found", GREEN},
      {7, "Callers.Tmp not found", GREEN},         {8, "", BLACK},
      {9, "Vantrel v1.7 (c) 2026 The Vantrel team", DARK_GREY},
  };
  auto screen = session.screen();
  ASSERT_GE(screen.size(), 9u);
  for (const Row& expected : rows) {
    const auto& cells = screen[static_cast<std::size_t>(expected.row - 1)];
    for (std::size_t column = 0; column < 80; ++column) {
      const auto& cell = cells[column];
      if (column < expected.text.size()) {
        EXPECT_EQ(cell.glyph, std::string(1, expected.text[column]))
            << "row " << expected.row << " column " << column + 1;
        EXPECT_EQ(cell.foreground, expected.foreground)
            << "row " << expected.row << " column " << column + 1;
      } else {
        EXPECT_EQ(cell.glyph, " ") << "row " << expected.row << " column " << column + 1;
      }
      EXPECT_EQ(cell.background, BLACK) << "row " << expected.row << " column " << column + 1;
    }
  }
  auto cursor = session.cursor();
  EXPECT_EQ(cursor.row, 8);
  EXPECT_EQ(cursor.column, 1);
  EXPECT_TRUE(cursor.visible);

  EXPECT_EQ(dir.read("status"), "0\n");
  EXPECT_EQ(dir.read("stty.after"), dir.read("stty.before"));
  EXPECT_EQ(dir.read("pending"), "x");
  EXPECT_FALSE(dir.exists("drive/qx/QXDOORS.DAT"));
  EXPECT_FALSE(dir.exists("drive/qx/qxfile.dat"));
  // Seven pauses of at least 17 ticks take 6.54 s; one of them cut short makes the run shorter.
  int elapsedMs = std::stoi(dir.read("elapsed"));
  EXPECT_LT(elapsedMs, 6500) << "the key did not cut the pause short";
  EXPECT_GT(elapsedMs, 5500) << "more than one pause was cut short";
}

}  // namespace
}  // namespace vantrel
