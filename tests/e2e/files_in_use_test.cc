// The built vantrel and the files a board has open: a caller list or a stale file that another
// process holds open is left as it is, the stage fails and says why, and the dry run foretells
// it; once let go, the next run merges or deletes it. The test keeps the files open itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "faults/merge_drive.h"
#include "files_in_use.h"
#include "support/drive_snapshot.h"
#include "support/headless_run.h"
#include "support/in_use_lines.h"
#include "support/quick_run.h"

namespace vantrel {
namespace {

using namespace test::files_in_use;
using test::CallerList;
using test::headlessReport;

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
