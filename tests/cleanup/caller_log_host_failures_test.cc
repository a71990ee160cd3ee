// Whole runs over a real temporary drive whose host fails during the merge: a full disk, at the
// close or while copying, keeps the list and the next run appends it again; a failed read leaves
// the items already buffered to the end of the run.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "merge_board.h"

namespace vantrel {
namespace {

using namespace test::merge_board;

// Enough callers for the log's buffer to fill while the items are copied.
std::string manyCallers(std::string& items) {
  std::string list;
  items.clear();
  for (int i = 1; i <= 40; ++i) {
    const std::string name = "Caller " + std::to_string(i);
    list += "\"" + name + "\",\"Springfield, IL\",01-0" + std::to_string(i % 9 + 1) + "-2026\r\n";
    items += name + "\r\nSpringfield, IL\r\n01-0" + std::to_string(i % 9 + 1) + "-2026\r\n";
  }
  return list;
}

TEST(CallerLogMergeTest, FullDiskKeepsTheListAndTheNextRunAppendsItAgain) {
  std::string items;
  const std::string many = manyCallers(items);
  ASSERT_GT(items.size(), 2 * CHANNEL_BUFFER_BYTES);
  struct Case {
    const char* name;
    std::string tmp;
    std::string block;     // what a run that gets through appends
    std::size_t keptSize;  // how much of it the full disk took
  };
  const Case cases[] = {
      // The few items wait in the buffer until the log is closed, and nothing reaches the disk.
      {"short list: full at the close", "A,B\r\n", "A\r\nB\r\n" + TRAILER, 0},
      // The first full buffer is written in part, then the disk is full.
      {"long list: full while copying", many, items + TRAILER, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.dir.write(LOG, "OLD\r\n");
    board.dir.write(TMP, c.tmp);
    if (c.keptSize > 0)
      board.host.shortWrite(1, c.keptSize);
    else
      board.host.failCall(Call::WriteAt, 1, ENOSPC);
    // The full disk frees the log's channel: the end of the run has no second report to give.
    EXPECT_EQ(board.run(), NOT_MERGED);
    const std::string kept = "OLD\r\n" + c.block.substr(0, c.keptSize);
    EXPECT_EQ(board.dir.read(LOG), kept);
    EXPECT_EQ(board.dir.read(TMP), c.tmp);
    board.host.reset();
    EXPECT_EQ(board.run(), MERGED);
    EXPECT_EQ(board.dir.read(LOG), kept + c.block);
    EXPECT_FALSE(board.dir.exists(TMP));
  }
}

TEST(CallerLogMergeTest, FailedReadLeavesTheBufferedItemsToTheEndOfTheRun) {
  struct Case {
    const char* name;
    bool diskFull;
    bool closesFail;
    std::string logAfter;
    int reports;  // the merge's own, then one more for each channel whose closing fails
  };
  const Case cases[] = {
      {"the items read so far reach the log", false, false, "A\r\nB\r\n", 1},
      {"the log's text meets a full disk", true, false, "", 2},
      {"both closes fail as well", true, true, "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.dir.write(TMP, "A,B\r\n");
    // The list's first block is read; reading on after B fails while both channels are open
    // and the log's buffer holds A and B.
    board.host.failCall(Call::ReadAt, 2, EIO);
    if (c.diskFull) board.host.failFrom(Call::WriteAt, 1, ENOSPC);
    if (c.closesFail) board.host.failFrom(Call::CloseFile, 1, EIO);
    EXPECT_EQ(board.run(), times(c.reports, NOT_MERGED));
    EXPECT_EQ(board.dir.read(LOG), c.logAfter);
    EXPECT_EQ(board.dir.read(TMP), "A,B\r\n");
  }
}

}  // namespace
}  // namespace vantrel
