// Whole runs over a real temporary drive, watching stage 7: the items of callers.tmp copied to
// callers.log as lines, byte for byte, then the trailer, and callers.tmp deleted; a fresh list on
// each run adds a block each time.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "merge_board.h"

namespace vantrel {
namespace {

using namespace test::merge_board;

struct MergeCase {
  const char* name;
  std::optional<std::string> tmp;  // nullopt: no callers.tmp
  std::optional<std::string> log;  // nullopt: no callers.log
  std::string logAfter;
  bool merged;  // callers.tmp deleted and the success report shown; else kept (if there was one)
                // and the failure report
};

TEST(CallerLogMergeTest, CopiesItemsAsLinesThenTheTrailer) {
  const std::string padding(100, '\x1A');
  const MergeCase cases[] = {
      {"empty list", "", "OLD\r\n", "OLD\r\n" + TRAILER, true},
      {"empty list, log created", "", std::nullopt, TRAILER, true},
      {"list missing", std::nullopt, "OLD\r\n", "OLD\r\n", false},
      {"list and log missing: log created empty", std::nullopt, std::nullopt, "", false},
      {"spaces around commas", "  ALPHA , BETA ,GAMMA  \r\n", "",
       "ALPHA\r\nBETA\r\nGAMMA\r\n" + TRAILER, true},
      {"a caller's record", "\"Orlen Quilby\",\"Arlington, VA\",12-22-2026,22:40,9600,1\r\n", "",
       "Orlen Quilby\r\nArlington, VA\r\n12-22-2026\r\n22:40\r\n9600\r\n1\r\n" + TRAILER, true},
      {"quoted text with commas", "\"Smith, John, Jr.\"\r\n", "", "Smith, John, Jr.\r\n" + TRAILER,
       true},
      {"line ending in a comma", "ALPHA,\r\nBETA\r\n", "", "ALPHA\r\n\r\nBETA\r\n" + TRAILER, true},
      {"empty line", "A\r\n\r\nB\r\n", "", "A\r\n\r\nB\r\n" + TRAILER, true},
      {"no final line end", "A\r\nB,C", "", "A\r\nB\r\nC\r\n" + TRAILER, true},
      {"lone LF lines are joined", "ONE\nTWO\nTHREE\r\nFOUR\n", "",
       "ONETWOTHREE\r\nFOUR\r\n" + TRAILER, true},
      {"spaces only after the last item", "A,B\r\n   ", "OLD\r\n", "OLD\r\nA\r\nB\r\n" + TRAILER,
       true},
      {"spaces only", "     ", "", TRAILER, true},
      {"log's last line without CR LF", "NEW\r\n", "OLD LINE", "OLD LINENEW\r\n" + TRAILER, true},
      {"EOF marker ends the log", "NEW\r\n", "OLD\r\n\x1A", "OLD\r\nNEW\r\n" + TRAILER, true},
      {"EOF padding overwritten", "NEW\r\n", "OLD\r\n" + padding, "OLD\r\nNEW\r\n" + TRAILER, true},
      {"EOF marker further back stays", "NEW\r\n", "A\x1A" + std::string(200, '-') + "\r\n",
       "A\x1A" + std::string(200, '-') + "\r\nNEW\r\n" + TRAILER, true},
      {"EOF marker ends the list",
       "A\r\n\x1A"
       "B\r\n",
       "", "A\r\n" + TRAILER, true},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    if (c.tmp) board.dir.write(TMP, *c.tmp);
    if (c.log) board.dir.write(LOG, *c.log);
    EXPECT_EQ(board.run(), c.merged ? MERGED : NOT_MERGED);
    ASSERT_TRUE(board.dir.exists(LOG));
    EXPECT_EQ(board.dir.read(LOG), c.logAfter);
    EXPECT_EQ(board.dir.exists(TMP), c.tmp.has_value() && !c.merged);
  }
}

TEST(CallerLogMergeTest, TwoRunsWithFreshListsAddTwoBlocks) {
  Board board;
  // The board's own lower-case names are found and kept.
  board.dir.write("qx/work/callers.log", "OLD\r\n");
  board.dir.write("qx/callers.tmp", "\"Ysa Marrowby\",London\r\n");
  EXPECT_EQ(board.run(), MERGED);
  board.dir.write("qx/callers.tmp", "Tobi Yarvik,Wilmslow\r\n");
  EXPECT_EQ(board.run(), MERGED);
  EXPECT_EQ(board.dir.read("qx/work/callers.log"), "OLD\r\nYsa Marrowby\r\nLondon\r\n" + TRAILER +
                                                       "Tobi Yarvik\r\nWilmslow\r\n" + TRAILER);
  EXPECT_FALSE(board.dir.exists("qx/callers.tmp"));
  EXPECT_FALSE(board.dir.exists(LOG));
}

}  // namespace
}  // namespace vantrel
