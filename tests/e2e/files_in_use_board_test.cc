// The built vantrel and a board that opens the list for append while the merge has it: the
// board's open waits for the run's lease, and its record goes into the list for the next run, as
// the merge ends, as the list's name goes, and when the kernel's break time lets the board in
// while the run still has the list. strace holds the run at the chosen call.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "faults/merge_drive.h"
#include "files_in_use.h"
#include "support/board_process.h"
#include "support/board_records.h"
#include "support/file_leases.h"
#include "support/hang_guard.h"
#include "support/headless_run.h"
#include "support/quick_run.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using namespace test::files_in_use;
using test::CallerList;
using test::headlessReport;
using test::TempDir;

// The run held where it has merged the list and holds its lease, and a board that opens the list
// for append then: its open waits for the run. The list has mode 0600, which a list made again
// keeps.
class BoardDuringTheMergeTest : public FilesInUseTest {
 protected:
  void writeDrive(const TempDir& drive) const {
    drive.write("drive/" + test::CALLERS_LOG, test::LOG_BEFORE);
    drive.write("drive/" + test::CALLERS_TMP, list.bytes);
    fs::permissions(drive / "drive" / test::CALLERS_TMP,
                    fs::perms::owner_read | fs::perms::owner_write);
  }

  // `heldAt` as QuickRun takes it; `where` tells it.
  void holdTheRunAndOpenTheList(const std::string& heldAt, const std::string& where) {
    writeDrive(dir);
    run.emplace(dir, heldAt, "held");
    run->start();
    ASSERT_TRUE(run->waitUntilHeld()) << where << ": " << run->err();
    ASSERT_TRUE(test::holdsWriteLease(run->pid(), dir / "drive" / test::CALLERS_TMP))
        << "the run, held " << where << ", holds no write lease on callers.tmp";
    board.emplace(dir, "once", 'z');
    EXPECT_TRUE(
        test::waitUntil([&] { return test::waitsForALease(board->pid()) || board->ended(); }));
    ASSERT_TRUE(test::waitsForALease(board->pid())) << "the board's open did not wait for the run";
  }

  // The run let go: it merged the list, and the board's record waits in callers.tmp.
  void expectTheRecordKeptForTheNextRun() {
    run->release();
    EXPECT_EQ(run->finish(), 0);
    EXPECT_TRUE(board->wait().exitedWith(0)) << board->errors();
    EXPECT_EQ(run->out(), headlessReport({7}));
    EXPECT_EQ(run->err(), "");
    EXPECT_EQ(dir.read("drive/" + test::CALLERS_LOG), merged());
    EXPECT_EQ(dir.read("drive/" + test::CALLERS_TMP), test::boardRecord('z', 1));
    EXPECT_EQ(fs::status(dir / "drive" / test::CALLERS_TMP).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
  }

  // After the next run: the log holds the list and then the board's record, each once.
  void expectBothMergedOnceByTheNextRun() {
    ASSERT_EQ(test::runQuickly(dir), 0);
    EXPECT_EQ(dir.read("run.err"), "");
    const CallerList record{test::boardRecord('z', 1), test::boardRecordItems('z', 1)};
    EXPECT_EQ(dir.read("drive/" + test::CALLERS_LOG), merged() + test::appendedBlock(record));
    EXPECT_FALSE(dir.exists("drive/" + test::CALLERS_TMP));
  }

  std::string merged() const { return test::LOG_BEFORE + test::appendedBlock(list); }

  const CallerList list = test::makeCallerList(3000);
  std::optional<test::QuickRun> run;
  std::optional<test::BoardProcess> board;
};

// The run lets go as soon as the board waits: it empties the list rather than deleting it, and
// the board's record, written into it, waits for the next run.
TEST_F(BoardDuringTheMergeTest, BoardsRecordGoesIntoTheEmptiedListForTheNextRun) {
  holdTheRunAndOpenTheList("fsync:when=1", "at the sync of the log");
  if (HasFatalFailure()) return;
  expectTheRecordKeptForTheNextRun();
  expectBothMergedOnceByTheNextRun();
}

// The board opens the list just as its name goes: the run, held where it has found that nobody
// waits for the list, removes the name while the board's open waits for the file it found. The
// run then lets the board in, and once the board has closed the file again, what it wrote there
// goes back under the list's name.
TEST_F(BoardDuringTheMergeTest, BoardsRecordInTheRemovedListGoesBackForTheNextRun) {
  // The run's last look at the lease before the name goes, counted as strace counts the calls of
  // its process, on a copy of the drive: the run takes the same steps on both up to there.
  TempDir copy;
  writeDrive(copy);
  test::QuickRun counted(copy, "", "counted", "fcntl,unlinkat");
  counted.start();
  ASSERT_EQ(counted.finish(), 0);
  const std::string id = std::to_string(counted.pid());
  std::istringstream trace(counted.trace());
  int calls = 0;
  int lastLook = 0;
  for (std::string line; std::getline(trace, line);) {
    std::istringstream words(line);
    std::string thread, call;
    words >> thread >> call;
    if (thread != id) continue;
    if (call.starts_with("fcntl(") && ++calls && line.find("F_GETLEASE") != std::string::npos)
      lastLook = calls;
    if (call.starts_with("unlinkat(") && line.find("\"CALLERS.TMP\"") != std::string::npos) break;
  }
  ASSERT_GT(lastLook, 0) << "no look at the lease before callers.tmp goes:\n" << counted.trace();

  holdTheRunAndOpenTheList("fcntl:when=" + std::to_string(lastLook),
                           "as it last looks at the lease before the name goes");
  if (HasFatalFailure()) return;
  expectTheRecordKeptForTheNextRun();
  expectBothMergedOnceByTheNextRun();
}

// The run is held until the host's break time has run out (/proc/sys/fs/lease-break-time): the
// kernel takes the lease away, and the board writes its record into the list the run has merged
// and still holds open. Its record is not lost and the list's are not merged twice.
TEST_F(BoardDuringTheMergeTest, BoardLetInByTheBreakTimeLosesNothing) {
  int breakTime = 0;
  std::ifstream("/proc/sys/fs/lease-break-time") >> breakTime;
  if (breakTime > 90) GTEST_SKIP() << "the host's lease break time is " << breakTime << " s";
  holdTheRunAndOpenTheList("fsync:when=1", "at the sync of the log");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(test::waitUntil([&] { return board->ended(); }));
  ASSERT_EQ(dir.read("drive/" + test::CALLERS_TMP), list.bytes + test::boardRecord('z', 1));
  run->release();
  EXPECT_EQ(run->finish(), 0);
  std::cout << "the run held past the break time: \"" << run->err() << "\"\n";
  expectBothMergedOnceByTheNextRun();
}

}  // namespace
}  // namespace vantrel
