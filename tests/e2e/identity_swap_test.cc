// A run as root while the board's account, the attacker, renames qx/ between the look that
// decides whose drive it is and the work: strace holds the run stopped just after that look
// (as its uid changes, or as it takes the drive's lock), the board renames, and the run goes
// on. The run works in the very directory it looked at, as that directory's owner, and a qx/
// missing at the look stays missing. Under the three layouts of the drive root: the board's
// own, group-writable for the board's group, and the recommended one, root's and not writable
// by the board, where the board cannot rename qx/ at all. Needs root; skipped elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/account_runs.h"
#include "support/headless_run.h"
#include "support/stopped_run.h"
#include "support/traced_run.h"

namespace vantrel {
namespace {

using namespace test;

constexpr const char* BOARD_CALLER = "\"Orlen Quilby\",\"Arlington, VA\"\r\n";
constexpr const char* LOGIN_SCRIPT = "# the member's own login script\n";

struct Layout {
  const char* name;
  uid_t owner;  // of the drive root
  gid_t group;
  mode_t mode;
  bool boardRenames;  // whether the board's account can rename qx/ in it
};

void PrintTo(const Layout& layout, std::ostream* out) {
  *out << layout.name;
}

class IdentitySwapTest : public AccountDriveTest, public ::testing::WithParamInterface<Layout> {
 protected:
  void SetUp() override {
    AccountDriveTest::SetUp();
    if (IsSkipped()) return;
    if (!straceRuns()) GTEST_SKIP() << "strace cannot trace here";
    dir.write("drive/qx/CALLERS.TMP", BOARD_CALLER);
    dir.write("drive/qx/QXDOORS.DAT", "stale");
    giveDriveToBoard();
  }

  // The drive root as the layout has it, once everything in it is in place.
  void layOutDriveRoot() {
    const Layout& layout = GetParam();
    ASSERT_EQ(chown((dir / "drive").c_str(), layout.owner, layout.group), 0);
    ASSERT_EQ(chmod((dir / "drive").c_str(), layout.mode), 0);
  }

  // The board's account renames `from` to `to`, both under the drive (RENAME_EXCHANGE with
  // `exchange`): whether it could.
  bool boardRenames(const std::string& from, const std::string& to, bool exchange = false) {
    const std::string a = (dir / "drive" / from).string();
    const std::string b = (dir / "drive" / to).string();
    return actsAs(BOARD, BOARD, [&] {
      return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), exchange ? RENAME_EXCHANGE : 0) ==
             0;
    });
  }
};

// The board's qx/ and a directory of an account of its group swapped before the look, and
// swapped back as the run becomes that account: the run goes on in the directory it looked at,
// as its owner, and never in the board's, whose log links to that account's login script.
TEST_P(IdentitySwapTest, TheRunWorksInTheDirectoryWhoseOwnerItBecame) {
  dir.write("home/.profile", LOGIN_SCRIPT);
  ASSERT_EQ(lchown((dir / "home").c_str(), MEMBER, MEMBER), 0);
  ASSERT_EQ(lchown((dir / "home/.profile").c_str(), MEMBER, MEMBER), 0);
  link("drive/qx/work/CALLERS.LOG", dir / "home/.profile", BOARD);
  dir.makeDirectory("drive/mate/work");
  ASSERT_EQ(lchown((dir / "drive/mate").c_str(), MEMBER, MEMBER), 0);
  ASSERT_EQ(lchown((dir / "drive/mate/work").c_str(), MEMBER, MEMBER), 0);
  layOutDriveRoot();
  const bool swapped = boardRenames("qx", "mate", true);
  ASSERT_EQ(swapped, GetParam().boardRenames);

  StoppedRun run(dir.path(), dir / "drive", "setresuid");
  ASSERT_TRUE(run.waitUntilStopped()) << run.trace();
  if (swapped) {
    ASSERT_TRUE(boardRenames("qx", "mate", true));
  }
  ASSERT_EQ(run.finish(), 0) << run.err();

  EXPECT_EQ(dir.read("home/.profile"), LOGIN_SCRIPT);
  EXPECT_EQ(dir.read("drive/qx/CALLERS.TMP"), BOARD_CALLER);
  if (swapped) {
    // The member's own directory, as the member: nothing there to do.
    EXPECT_EQ(run.out(), headlessReport({}));
    EXPECT_TRUE(dir.exists("drive/qx/QXDOORS.DAT"));
  } else {
    // The board's, as the board, which may not write the member's script.
    EXPECT_EQ(run.out(), headlessReport({1}));
  }
}

// The board's qx/ renamed away before the look, so that root takes the drive for its own, and
// renamed back once the run holds the drive's lock, with a file of root's that only root may
// read renamed in as the list: nothing is done in it.
TEST_P(IdentitySwapTest, NothingIsDoneInABoardDirectoryThatAppearsAfterTheLook) {
  dir.write("drive/ROOT.TMP", rootSecret());
  ASSERT_EQ(chmod((dir / "drive/ROOT.TMP").c_str(), 0600), 0);
  layOutDriveRoot();
  const bool hidden = boardRenames("qx", "away");
  ASSERT_EQ(hidden, GetParam().boardRenames);

  StoppedRun run(dir.path(), dir / "drive", "flock");
  ASSERT_TRUE(run.waitUntilStopped()) << run.trace();
  if (hidden) {
    ASSERT_TRUE(boardRenames("away", "qx"));
    ASSERT_TRUE(boardRenames("ROOT.TMP", "qx/CALLERS.TMP"));
  }
  ASSERT_EQ(run.finish(), 0) << run.err();

  EXPECT_EQ(dir.read("drive/qx/work/CALLERS.LOG").find("rootsecret"), std::string::npos);
  if (hidden) {
    EXPECT_EQ(run.out(), headlessReport({}));
    EXPECT_TRUE(dir.exists("drive/qx/QXDOORS.DAT"));
    EXPECT_EQ(dir.read("drive/qx/CALLERS.TMP"), rootSecret());
    EXPECT_FALSE(dir.exists("drive/qx/work/CALLERS.LOG"));
  } else {
    EXPECT_EQ(run.out(), headlessReport({1, 7}));
    EXPECT_NE(dir.read("drive/qx/work/CALLERS.LOG").find("Orlen Quilby"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, IdentitySwapTest,
    ::testing::Values(Layout{"TheBoardsDriveRoot", BOARD, BOARD, 0755, true},
                      Layout{"AGroupWritableDriveRoot", 0, BOARD, 02775, true},
                      Layout{"TheRecommendedDriveRoot", 0, BOARD, 0750, false}),
    [](const ::testing::TestParamInfo<Layout>& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace vantrel
