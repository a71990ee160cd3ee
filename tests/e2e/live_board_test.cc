// Runs that follow one another while a board process writes its caller list, in each of the ways
// a board does: every record the board wrote ends in the log exactly once, whole and in the order
// written. Each run either merges the list or finds it open in the board and leaves it alone.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "faults/child_process.h"
#include "faults/merge_drive.h"
#include "support/board_process.h"
#include "support/board_records.h"
#include "support/file_leases.h"
#include "support/headless_run.h"
#include "support/in_use_lines.h"
#include "support/quick_run.h"
#include "support/temp_dir.h"
#include "support/traced_run.h"

namespace vantrel {
namespace {

using test::TempDir;

constexpr int RUNS = 25;

struct BoardWay {
  const char* mode;  // board_writer's
  char board;
  const char* name;
};

void PrintTo(const BoardWay& way, std::ostream* out) {
  *out << way.mode;
}

class LiveBoardTest : public testing::TestWithParam<BoardWay> {};

TEST_P(LiveBoardTest, EveryRecordIsInTheLogOnceWholeAndInOrder) {
  if (!test::straceRuns()) GTEST_SKIP() << "strace cannot trace here";
  TempDir dir;
  dir.write("drive/" + test::CALLERS_LOG, test::LOG_BEFORE);
  if (const std::string why = test::leasesUnavailable(dir / "drive/qx"); !why.empty())
    GTEST_SKIP() << why;
  const BoardWay way = GetParam();
  test::BoardProcess board(dir, way.mode, way.board);
  // The runs begin once the board has begun to write.
  EXPECT_TRUE(
      test::waitUntil([&] { return test::fileSizeOf(dir / "drive" / test::CALLERS_TMP) > 0; }));

  int merged = 0;
  int inUse = 0;
  const auto runOnce = [&](const std::string& when) {
    ASSERT_EQ(test::runQuickly(dir), 0) << when;
    const std::string out = dir.read("run");
    const std::string err = dir.read("run.err");
    if (out == test::headlessReport({7})) {
      ++merged;
      EXPECT_EQ(err, "") << when;
    } else {
      EXPECT_EQ(out, test::headlessReport({})) << when;
      // Not there at that moment, or open in the board.
      if (!err.empty()) {
        ++inUse;
        EXPECT_TRUE(test::saysInUse(err, "c:\\qx\\callers.tmp", "qx/CALLERS.TMP")) << when;
      }
    }
  };
  for (int run = 1; run <= RUNS && !HasFatalFailure(); ++run)
    runOnce("run " + std::to_string(run) + " of " + std::to_string(RUNS));
  ASSERT_TRUE(board.stop().exitedWith(0)) << board.errors();
  const unsigned written = board.written();
  // The board has let go of the list: the last run takes what is left.
  runOnce("the run after the board stopped");
  EXPECT_EQ(dir.read("run.err"), "");
  EXPECT_FALSE(dir.exists("drive/" + test::CALLERS_TMP));

  const std::string log = dir.read("drive/" + test::CALLERS_LOG);
  ASSERT_EQ(log.substr(0, test::LOG_BEFORE.size()), test::LOG_BEFORE);
  const test::BoardLogAudit audit = test::auditBoardLog(log.substr(test::LOG_BEFORE.size()));
  const test::BoardRecordCount count = test::countBoardRecords(audit, way.board, written);
  EXPECT_TRUE(audit.endsInLineEnd);
  EXPECT_EQ(audit.torn, 0u) << testing::PrintToString(audit.tornAt);
  EXPECT_EQ(audit.records.size(), written > 0 ? 1u : 0u) << "records of another board";
  EXPECT_EQ(count.lost, 0u);
  EXPECT_EQ(count.twice, 0u);
  EXPECT_EQ(count.outOfOrder, 0u);
  EXPECT_EQ(count.unknown, 0u);
  EXPECT_EQ(count.once, written);
  // One trailer for every run that merged, none for a run that left the list alone.
  EXPECT_EQ(audit.trailers, static_cast<std::size_t>(merged));
  std::cout << way.mode << ": " << written << " records, " << RUNS + 1 << " runs: " << merged
            << " merged, " << inUse << " found the list open in the board\n";
}

std::string wayName(const testing::TestParamInfo<BoardWay>& way) {
  return way.param.name;
}

INSTANTIATE_TEST_SUITE_P(Ways, LiveBoardTest,
                         testing::Values(BoardWay{"each", 'a', "OpenAppendCloseEachRecord"},
                                         BoardWay{"held", 'b', "ListKeptOpen"},
                                         BoardWay{"split", 'c', "RecordInTwoWrites"}),
                         wayName);

}  // namespace
}  // namespace vantrel
