// The built vantrel beside files a board has open: a drive in a temporary directory, the dry
// run's output, and the drive given to the board's account. Skipped where strace cannot trace or
// the host gives no leases.
//
// The run takes a lease on each file it deletes or merges, which it may on a file it owns. As
// root on a drive of the board's account, it becomes that account, the owner, first; as root on
// root's own drive it is the owner.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "faults/child_process.h"
#include "support/account_runs.h"
#include "support/drive_snapshot.h"
#include "support/file_leases.h"
#include "support/temp_dir.h"
#include "support/traced_run.h"

namespace vantrel::test::files_in_use {

namespace fs = std::filesystem;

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

}  // namespace vantrel::test::files_in_use
