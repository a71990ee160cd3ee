// Whole runs over a real temporary drive, watching the syncs of stage 7: closing the log puts it,
// and the directory's entry of a new log, on stable storage, and a failing sync keeps the list
// for the next run, which appends it again.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "merge_board.h"

namespace vantrel {
namespace {

using namespace test::merge_board;

TEST(CallerLogMergeTest, ClosingTheLogPutsItOnStableStorage) {
  for (const bool logExists : {true, false}) {
    SCOPED_TRACE(logExists ? "log present" : "log created");
    Board board;
    if (logExists) board.dir.write(LOG, "OLD\r\n");
    board.dir.write(TMP, "A\r\n");
    EXPECT_EQ(board.run(), MERGED);
    EXPECT_EQ(board.host.calls(Call::SyncFile), 1);  // the log; the list is only read
    EXPECT_EQ(board.host.calls(Call::SyncDirectory), logExists ? 0 : 1);
  }
}

TEST(CallerLogMergeTest, FailingSyncKeepsTheListForTheNextRun) {
  struct Case {
    const char* name;
    bool logExists;
    Call failing;
  };
  for (const Case& c : {Case{"file sync", true, Call::SyncFile},
                        Case{"file sync of a new log", false, Call::SyncFile},
                        Case{"directory sync of a new log", false, Call::SyncDirectory}}) {
    SCOPED_TRACE(c.name);
    Board board;
    const std::string before = c.logExists ? "OLD\r\n" : "";
    if (c.logExists) board.dir.write(LOG, before);
    board.dir.write(TMP, "A\r\n");
    board.host.failCall(c.failing, 1, EIO);
    // The close failed and freed the channel: one report, nothing left for the end of the run.
    EXPECT_EQ(board.run(), NOT_MERGED);
    EXPECT_TRUE(board.dir.exists(TMP));
    const std::string block = "A\r\n" + TRAILER;
    EXPECT_EQ(board.dir.read(LOG), before + block);
    board.host.reset();
    EXPECT_EQ(board.run(), MERGED);
    EXPECT_EQ(board.dir.read(LOG), before + block + block);
    EXPECT_FALSE(board.dir.exists(TMP));
  }
}

}  // namespace
}  // namespace vantrel
