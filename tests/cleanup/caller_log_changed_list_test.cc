// Whole runs over a real temporary drive where callers.tmp changes after the merge has read its
// end and before it is deleted: nothing is lost, and only a replaced list is merged again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "merge_board.h"

namespace vantrel {
namespace {

using namespace test::merge_board;

// Something on the host changes callers.tmp after the merge has read its end and before it is
// deleted, on a drive without leases (the test plays the board in the run's own process): a
// record appended while the log is being synced goes back into callers.tmp, alone, for the next
// run; a new list put in its place keeps it, and the next run appends it. Nothing is lost, and
// only a replaced list is merged again.
TEST(CallerLogMergeTest, ListChangedAfterItsLastReadLosesNothing) {
  const std::string list = "A,B\r\n" + std::string(600, 'x') + "\r\n";  // two blocks
  const std::string lines = "A\r\nB\r\n" + std::string(600, 'x') + "\r\n";
  struct Change {
    const char* name;
    bool replaced;  // a new file under the name, else the same file grown
    std::string listAfter;
    std::string linesAfter;
  };
  const Change changes[] = {
      {"a record appended", false, "LATE\r\n", "LATE\r\n"},
      {"a new list of the same length in its place", true, "C" + list.substr(1),
       "C" + lines.substr(1)},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    Board board;
    board.host.withoutLeases();
    board.dir.write(LOG, "OLD\r\n");
    board.dir.write(TMP, list);
    // The log's sync comes after the list's last read and before its deletion.
    board.host.beforeCall(Call::SyncFile, 1, [&] {
      if (change.replaced) {
        board.dir.write("qx/NEW.TMP", change.listAfter);
        std::filesystem::rename(board.dir / "qx/NEW.TMP", board.dir / TMP);
      } else {
        std::ofstream(board.dir / TMP, std::ios::binary | std::ios::app) << "LATE\r\n";
      }
    });
    EXPECT_EQ(board.run(), change.replaced ? NOT_MERGED : MERGED);
    EXPECT_EQ(board.dir.read(LOG), "OLD\r\n" + lines + TRAILER);
    EXPECT_EQ(board.dir.read(TMP), change.listAfter);

    board.host.reset();
    EXPECT_EQ(board.run(), MERGED);
    EXPECT_EQ(board.dir.read(LOG), "OLD\r\n" + lines + TRAILER + change.linesAfter + TRAILER);
    EXPECT_FALSE(board.dir.exists(TMP));
  }
}

}  // namespace
}  // namespace vantrel
