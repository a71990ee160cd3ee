// The built vantrel and the files a board has open: a caller list or a stale file that another
// process holds open is left as it is, the stage fails and says why, and the dry run foretells
// it; a board that opens the list while the merge has it waits, and its record goes into the list
// for the next run: as the merge ends, as the list's name goes, and when the kernel's break time
// lets it in while the run still has the list. The windows are held by the test: it keeps the
// files open itself, and holds the run with strace at a chosen call.
//
// The run takes a lease on each file it deletes or merges, which it may on a file it owns. As
// root on a drive of the board's account, it becomes that account, the owner, first; as root on
// root's own drive it is the owner. A list of root's on the board's drive it does not own: it
// takes no lease there, and says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "faults/child_process.h"
#include "faults/merge_drive.h"
#include "support/account_runs.h"
#include "support/board_process.h"
#include "support/board_records.h"
#include "support/drive_snapshot.h"
#include "support/file_leases.h"
#include "support/headless_run.h"
#include "support/in_use_lines.h"
#include "support/quick_run.h"
#include "support/temp_dir.h"
#include "support/traced_run.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test::CallerList;
using test::headlessReport;
using test::TempDir;

class FilesInUseTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::straceRuns()) GTEST_SKIP() << "strace cannot trace here";
    dir.makeDirectory("drive/qx/work");
    if (const std::string why = test::leasesUnavailable(dir / "drive/qx"); !why.empty())
      GTEST_SKIP() << why;
  }

  // The dry run's output.
  std::string dryRun() {
    EXPECT_TRUE(test::waitForChild(
                    test::spawnHeadless({VANTREL_BINARY, "--dry-run"}, dir / "drive", dir / "dry"))
                    .exitedWith(0));
    return dir.read("dry");
  }

  test::DriveSnapshot snapshot() const { return test::snapshotDrive(dir / "drive"); }

  // Gives the drive and everything in it to the board's account, which a run as root becomes.
  void giveDriveToBoard() {
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    for (const auto& entry : fs::recursive_directory_iterator(dir / "drive"))
      ASSERT_EQ(lchown(entry.path().c_str(), test::BOARD, test::BOARD), 0);
    ASSERT_EQ(lchown((dir / "drive").c_str(), test::BOARD, test::BOARD), 0);
  }

  TempDir dir;
};

struct ListHolder {
  const char* what;
  int flags;         // how the test holds callers.tmp open
  bool boardsDrive;  // the drive given to the board's account, the run as root
};

TEST_F(FilesInUseTest, ListOpenInAnotherProcessIsLeftAloneAndMergedOnceLetGo) {
  const ListHolder holders[] = {
      {"held for reading", O_RDONLY, false},
      {"held for appending, as a board does", O_WRONLY | O_APPEND, false},
      {"held for appending on a drive of the board's account", O_WRONLY | O_APPEND, true},
  };
  const CallerList list = test::makeCallerList(1500);
  for (const ListHolder& holder : holders) {
    SCOPED_TRACE(holder.what);
    if (holder.boardsDrive && geteuid() != 0) continue;  // needs root to give the drive away
    dir.write("drive/" + test::CALLERS_LOG, test::LOG_BEFORE);
    dir.write("drive/" + test::CALLERS_TMP, list.bytes);
    if (holder.boardsDrive) giveDriveToBoard();
    test::HeldOpen held(dir / "drive" / test::CALLERS_TMP, holder.flags);
    const test::DriveSnapshot before = snapshot();

    EXPECT_TRUE(test::predictsInUse(test::dryRunLine(dryRun(), 7), "c:\\qx\\callers.tmp",
                                    "qx/CALLERS.TMP", "nothing would be appended"));
    EXPECT_EQ(test::snapshotChanges(before, snapshot()), "") << "the dry run";

    ASSERT_EQ(test::runQuickly(dir), 0);
    EXPECT_EQ(dir.read("run"), headlessReport({}));
    EXPECT_TRUE(test::saysInUse(dir.read("run.err"), "c:\\qx\\callers.tmp", "qx/CALLERS.TMP"));
    EXPECT_EQ(test::snapshotChanges(before, snapshot()), "") << "the run";

    held.letGo();
    ASSERT_EQ(test::runQuickly(dir), 0);
    EXPECT_EQ(dir.read("run"), headlessReport({7}));
    EXPECT_EQ(dir.read("run.err"), "");
    EXPECT_EQ(dir.read("drive/" + test::CALLERS_LOG), test::LOG_BEFORE + test::appendedBlock(list));
    EXPECT_FALSE(dir.exists("drive/" + test::CALLERS_TMP));
  }
}

// What a board does to the list while a run that holds no lease on it has merged it (held at the
// sync of the log), and what the run then does.
struct UnheldCase {
  const char* what;
  void (*act)(const fs::path& list);
  bool kept;            // the list kept whole as it is then, with a reason line
  const char* putBack;  // else what callers.tmp holds afterwards; nullptr: it is gone
};

// A list of root's on the board's drive: the run, as the board's account, is not its owner and
// can take no lease. It merges the list with the checks it makes without one; the dry run, and
// the reason line of a run that keeps the list, say that it had none.
TEST_F(FilesInUseTest, ListTheRunDoesNotOwnIsMergedWithoutALease) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the drive away";
  static const std::string LATE = test::boardRecord('z', 1);
  const UnheldCase cases[] = {
      {"nothing", [](const fs::path&) {}, false, nullptr},
      {"a record appended",
       [](const fs::path& list) { std::ofstream(list, std::ios::binary | std::ios::app) << LATE; },
       false, LATE.c_str()},
      {"the list shortened", [](const fs::path& list) { fs::resize_file(list, 100); }, true,
       nullptr},
  };
  const CallerList list = test::makeCallerList(1500);
  const std::string noLease = "without a file lease (this run is not the list's owner)";
  for (const UnheldCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "drive");
    dir.write("drive/" + test::CALLERS_LOG, test::LOG_BEFORE);
    dir.write("drive/" + test::CALLERS_TMP, list.bytes);
    giveDriveToBoard();
    const fs::path callers = dir / "drive" / test::CALLERS_TMP;
    ASSERT_EQ(lchown(callers.c_str(), 0, 0), 0);

    const std::string dry = test::dryRunLine(dryRun(), 7);
    EXPECT_NE(dry.find("would be appended"), std::string::npos) << dry;
    EXPECT_NE(dry.find(noLease), std::string::npos) << dry;

    test::QuickRun run(dir, "fsync:when=1", "held");
    run.start();
    ASSERT_TRUE(run.waitUntilHeld()) << run.err();
    ASSERT_FALSE(test::holdsWriteLease(run.pid(), callers));
    c.act(callers);
    const std::string then = dir.read("drive/" + test::CALLERS_TMP);
    run.release();
    ASSERT_EQ(run.finish(), 0);

    EXPECT_EQ(dir.read("drive/" + test::CALLERS_LOG), test::LOG_BEFORE + test::appendedBlock(list));
    if (c.kept) {
      EXPECT_EQ(run.out(), headlessReport({}));
      const std::string err = run.err();
      EXPECT_TRUE(err.starts_with("vantrel: c:\\qx\\callers.tmp (qx/CALLERS.TMP): ")) << err;
      EXPECT_NE(err.find(noLease), std::string::npos) << err;
      EXPECT_EQ(dir.read("drive/" + test::CALLERS_TMP), then);
    } else {
      EXPECT_EQ(run.out(), headlessReport({7}));
      EXPECT_EQ(run.err(), "");
      if (c.putBack != nullptr) {
        EXPECT_EQ(dir.read("drive/" + test::CALLERS_TMP), c.putBack);
      } else {
        EXPECT_FALSE(dir.exists("drive/" + test::CALLERS_TMP));
      }
    }
  }
}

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

struct HeldStaleFile {
  int stage;
  const char* hostPath;
  const char* dosPath;
  int flags;  // how the test holds it open
  int other;  // the stage of the other stale file, which is deleted as ever
};

TEST_F(FilesInUseTest, StaleFileOpenInAnotherProcessIsNotDeleted) {
  const HeldStaleFile files[] = {
      {5, "qx/work/QXWHOSON.DAT", "c:\\qx\\work\\qxwhoson.dat", O_RDWR, 6},
      {6, "qx/DOOR.SYS", "c:\\qx\\door.sys", O_RDONLY, 5},
  };
  for (const HeldStaleFile& file : files) {
    SCOPED_TRACE(file.hostPath);
    dir.write("drive/qx/QXDOORS.DAT", "stale");
    dir.write("drive/qx/work/QXWHOSON.DAT", "node 1 on line");
    dir.write("drive/qx/DOOR.SYS", "COM1:");
    test::HeldOpen held(dir / "drive" / file.hostPath, file.flags);

    const std::string dry = dryRun();
    EXPECT_TRUE(test::predictsInUse(test::dryRunLine(dry, file.stage), file.dosPath, file.hostPath,
                                    "would not be deleted"));
    EXPECT_TRUE(test::dryRunLine(dry, file.other).ends_with(": would be deleted")) << dry;
    EXPECT_TRUE(test::dryRunLine(dry, 1).ends_with(": would be deleted")) << dry;

    ASSERT_EQ(test::runQuickly(dir), 0);
    EXPECT_EQ(dir.read("run"), headlessReport({1, file.other}));
    EXPECT_TRUE(test::saysInUse(dir.read("run.err"), file.dosPath, file.hostPath));
    EXPECT_EQ(dir.read(std::string("drive/") + file.hostPath),
              file.stage == 5 ? "node 1 on line" : "COM1:");
    EXPECT_FALSE(dir.exists("drive/qx/QXDOORS.DAT"));

    held.letGo();
    ASSERT_EQ(test::runQuickly(dir), 0);
    EXPECT_EQ(dir.read("run"), headlessReport({file.stage}));
    EXPECT_EQ(dir.read("run.err"), "");
    EXPECT_FALSE(dir.exists(std::string("drive/") + file.hostPath));
  }
}

}  // namespace
}  // namespace vantrel
