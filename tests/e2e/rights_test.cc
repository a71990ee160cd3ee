// Runs by accounts that hold rights the board's account does not, on a drive that account owns,
// with links it planted: a service account granted CAP_DAC_OVERRIDE, root meeting a link of its
// own that the board moved, an account of the board's group, root that cannot give a new log
// away, and root in a user namespace that does not map the board's account. None of them reads,
// writes or deletes through the board's links what the board could not.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/account_runs.h"
#include "support/headless_run.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace test;

constexpr const char* BOARD_CALLER = "\"Orlen Quilby\",\"Arlington, VA\"\r\n";

class RightsTest : public AccountDriveTest {};

// What the board's account planted for a service account's run.
struct Planted {
  const char* name;
  void (*plant)(RightsTest& test);
  const char* boardLog;  // the board's own log in the drive, to be free of root's text; or null
  std::vector<std::string> links;  // the planted links, each still there after the run
};

void PrintTo(const Planted& planted, std::ostream* out) {
  *out << planted.name;
}

class ServiceAccountTest : public RightsTest, public ::testing::WithParamInterface<Planted> {};

// Root's files: its secret, and a board directory of its own with stale files, a list and a log.
void writeRootsFiles(RightsTest& test) {
  test.writeRootOnly("secret", rootSecret());
  test.writeRootOnly("qx/DOOR.SYS", "root's own\n");
  test.writeRootOnly("qx/QXDOORS.DAT", "root's own\n");
  test.writeRootOnly("qx/CALLERS.TMP", rootSecret());
  test.writeRootOnly("qx/work/CALLERS.LOG", rootSecret());
  test.writeRootOnly("qx/work/QXWHOSON.DAT", "root's own\n");
}

TEST_P(ServiceAccountTest, ADacOverrideLendsTheBoardNothing) {
  if (!runsWith(AS_SERVICE_WITH_DAC_OVERRIDE)) GTEST_SKIP() << "setpriv cannot grant ambient caps";
  const Planted& planted = GetParam();
  writeRootsFiles(*this);
  planted.plant(*this);
  const auto rootsBefore = snapshot(dir / "root");

  // The dry run tells nothing of root's files: not the secret's size, nor its items, nor what of
  // root's would be deleted.
  const RunOutput dry = run(AS_SERVICE_WITH_DAC_OVERRIDE, "--dry-run");
  EXPECT_EQ(dry.status, 0);
  EXPECT_FALSE(holdsNumber(dry.out, "777")) << dry.out;
  EXPECT_EQ(dry.out.find("74 item"), std::string::npos) << dry.out;
  EXPECT_EQ(dry.out.find("would be deleted"), std::string::npos) << dry.out;

  EXPECT_EQ(run(AS_SERVICE_WITH_DAC_OVERRIDE).status, 0);
  EXPECT_EQ(changedEntries(rootsBefore, snapshot(dir / "root")), std::vector<std::string>{});
  if (planted.boardLog != nullptr) {
    EXPECT_EQ(dir.read(planted.boardLog).find("rootsecret"), std::string::npos);
  }
  for (const std::string& at : planted.links) EXPECT_TRUE(fs::is_symlink(dir / at)) << at;
}

INSTANTIATE_TEST_SUITE_P(
    Links, ServiceAccountTest,
    ::testing::Values(
        // The log a link to root's secret: the callers' text would be appended to it.
        Planted{"LogToRootsFile",
                [](RightsTest& test) {
                  test.dir.write("drive/qx/CALLERS.TMP", BOARD_CALLER);
                  test.giveDriveToBoard();
                  test.link("drive/qx/work/CALLERS.LOG", test.dir / "root/secret", BOARD);
                },
                nullptr,
                {"drive/qx/work/CALLERS.LOG"}},
        // The list a link to root's secret: its text would land in the board's log.
        Planted{"ListToRootsFile",
                [](RightsTest& test) {
                  test.dir.write("drive/qx/work/CALLERS.LOG", "");
                  test.giveDriveToBoard();
                  test.link("drive/qx/CALLERS.TMP", test.dir / "root/secret", BOARD);
                },
                "drive/qx/work/CALLERS.LOG",
                {"drive/qx/CALLERS.TMP"}},
        // The board directory a link to root's own: its stale files would be deleted.
        Planted{"BoardDirectoryToRootsOwn",
                [](RightsTest& test) {
                  fs::remove_all(test.dir / "drive/qx");
                  test.giveDriveToBoard();
                  test.link("drive/qx", test.dir / "root/qx", BOARD);
                },
                nullptr,
                {"drive/qx"}}),
    [](const ::testing::TestParamInfo<Planted>& each) { return std::string(each.param.name); });

// Root linked the log to a root-only log elsewhere; the board's account moved root's link to the
// list's name and put an empty log in its place. A run as root reads nothing through it.
TEST_F(RightsTest, RootsOwnLinkMovedByTheBoardIsNotRead) {
  writeRootOnly("secret", rootSecret());
  dir.write("drive/qx/work/CALLERS.LOG", "");
  giveDriveToBoard();
  link("drive/qx/CALLERS.TMP", dir / "root/secret", 0);
  const auto rootsBefore = snapshot(dir / "root");

  EXPECT_EQ(run(AS_ROOT).status, 0);
  EXPECT_EQ(dir.read("drive/qx/work/CALLERS.LOG").find("rootsecret"), std::string::npos);
  EXPECT_TRUE(fs::is_symlink(dir / "drive/qx/CALLERS.TMP"));
  EXPECT_EQ(changedEntries(rootsBefore, snapshot(dir / "root")), std::vector<std::string>{});
}

// An account of the board's group runs on a drive its group may write; the board linked the log
// to that account's own login script and put a shell line in the list.
TEST_F(RightsTest, AGroupMembersOwnFilesAreNotWrittenThroughTheBoardsLink) {
  if (!runsWith(AS_MEMBER)) GTEST_SKIP() << "setpriv cannot set groups";
  dir.write("home/.profile", "# the member's own login script\n");
  ASSERT_EQ(lchown((dir / "home").c_str(), MEMBER, MEMBER), 0);
  ASSERT_EQ(lchown((dir / "home/.profile").c_str(), MEMBER, MEMBER), 0);
  dir.write("drive/qx/CALLERS.TMP", "echo planted by the board\r\n");
  giveDriveToBoard();
  const auto groupWritable = fs::perms::set_gid | fs::perms::owner_all | fs::perms::group_all |
                             fs::perms::others_read | fs::perms::others_exec;
  for (const char* directory : {"drive", "drive/qx", "drive/qx/work"}) {
    fs::permissions(dir / directory, groupWritable);
  }
  fs::permissions(dir / "drive/qx/CALLERS.TMP", fs::perms::owner_read | fs::perms::owner_write |
                                                    fs::perms::group_read | fs::perms::group_write);
  link("drive/qx/work/CALLERS.LOG", dir / "home/.profile", BOARD);

  EXPECT_EQ(run(AS_MEMBER).status, 0);
  EXPECT_EQ(dir.read("home/.profile"), "# the member's own login script\n");
  EXPECT_TRUE(fs::is_symlink(dir / "drive/qx/work/CALLERS.LOG"));
}

// What the board's account moved in, by a rename from a directory of its group, as the list or
// as the log: a file of the account that then runs, which only that account may read and write.
// The run could read and write it, the board could not: the run does neither, whatever the
// file's count of names (one, once the board's own name for it is gone).
// Root in the board's group (a sysop), which cannot become the board's account.
const std::string AS_ROOT_OF_THE_BOARDS_GROUP_KEEPING_ITS_IDENTITY =
    AS_ROOT_WITH_ONLY_DAC_OVERRIDE + " --groups=2001";

struct MovedIn {
  const char* name;
  const std::string* prefix;  // the run's account
  uid_t owner;                // of the file moved in: the run's account
  const char* as;             // its name in the drive
};

void PrintTo(const MovedIn& moved, std::ostream* out) {
  *out << moved.name;
}

class MovedInTest : public RightsTest, public ::testing::WithParamInterface<MovedIn> {};

TEST_P(MovedInTest, ARunnersOwnFileIsNeitherReadNorWritten) {
  const MovedIn& moved = GetParam();
  if (!runsWith(*moved.prefix)) GTEST_SKIP() << "setpriv cannot run " << *moved.prefix;
  const std::string secret = "\"the runner's own\",\"not the board's\"\r\n";
  dir.write("drive/qx/CALLERS.TMP", BOARD_CALLER);
  dir.write("drive/qx/work/CALLERS.LOG", "");
  giveDriveToBoard();
  const auto groupWritable = fs::perms::set_gid | fs::perms::owner_all | fs::perms::group_all |
                             fs::perms::others_read | fs::perms::others_exec;
  for (const char* directory : {"drive", "drive/qx", "drive/qx/work"}) {
    fs::permissions(dir / directory, groupWritable);
  }
  for (const char* file : {"drive/qx/CALLERS.TMP", "drive/qx/work/CALLERS.LOG"}) {
    fs::permissions(dir / file, fs::perms(0664));
  }
  dir.write("shared/private", secret);
  ASSERT_EQ(chown((dir / "shared").c_str(), 0, BOARD), 0);
  fs::permissions(dir / "shared", groupWritable);
  ASSERT_EQ(chown((dir / "shared/private").c_str(), moved.owner, moved.owner), 0);
  fs::permissions(dir / "shared/private", fs::perms::owner_read | fs::perms::owner_write);
  const std::string from = (dir / "shared/private").string();
  const std::string to = (dir / "drive" / moved.as).string();
  ASSERT_TRUE(actsAs(BOARD, BOARD, [&] { return rename(from.c_str(), to.c_str()) == 0; }));

  const RunOutput result = run(*moved.prefix);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, headlessReport({}));
  EXPECT_EQ(dir.read(std::string("drive/") + moved.as), secret);
  if (std::string(moved.as) == "qx/CALLERS.TMP") {
    EXPECT_EQ(dir.read("drive/qx/work/CALLERS.LOG"), "");
  }
  EXPECT_NE(result.err.find("the board's account could not read it"), std::string::npos)
      << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Files, MovedInTest,
    ::testing::Values(MovedIn{"AMembersFileAsTheList", &AS_MEMBER, MEMBER, "qx/CALLERS.TMP"},
                      MovedIn{"AMembersFileAsTheLog", &AS_MEMBER, MEMBER, "qx/work/CALLERS.LOG"},
                      MovedIn{"RootsFileAsTheListForRootThatKeepsItsIdentity",
                              &AS_ROOT_OF_THE_BOARDS_GROUP_KEEPING_ITS_IDENTITY, 0,
                              "qx/CALLERS.TMP"},
                      MovedIn{"RootsFileAsTheLogForRootThatKeepsItsIdentity",
                              &AS_ROOT_OF_THE_BOARDS_GROUP_KEEPING_ITS_IDENTITY, 0,
                              "qx/work/CALLERS.LOG"}),
    [](const ::testing::TestParamInfo<MovedIn>& each) { return std::string(each.param.name); });

// Root whose bounding set holds only CAP_DAC_OVERRIDE cannot become the board's account: it
// gives the capability up and says so. In a work directory that anyone may write it can create
// the log but cannot give it to the board's account: the dry run says so, and the run keeps the
// list and says why.
TEST_F(RightsTest, RootThatCannotGiveTheNewLogAwaySaysSo) {
  if (!runsWith(AS_ROOT_WITH_ONLY_DAC_OVERRIDE)) GTEST_SKIP() << "setpriv cannot bound caps";
  dir.write("drive/qx/CALLERS.TMP", BOARD_CALLER);
  giveDriveToBoard();
  const RunOutput kept = run(AS_ROOT_WITH_ONLY_DAC_OVERRIDE);
  EXPECT_NE(kept.err.find("could not become the board's account"), std::string::npos) << kept.err;
  EXPECT_EQ(dir.read("drive/qx/CALLERS.TMP"), BOARD_CALLER);
  EXPECT_FALSE(dir.exists("drive/qx/work/CALLERS.LOG"));

  fs::permissions(dir / "drive/qx/work", fs::perms::all);
  const std::string cannot = "could not be given to the board's account";

  const RunOutput dry = run(AS_ROOT_WITH_ONLY_DAC_OVERRIDE, "--dry-run");
  EXPECT_EQ(dry.status, 0);
  EXPECT_NE(dry.out.find("stage 7: "), std::string::npos) << dry.out;
  const std::string stage7 = dry.out.substr(dry.out.find("stage 7: "));
  EXPECT_NE(stage7.find(cannot), std::string::npos) << stage7;
  EXPECT_EQ(stage7.find("then the list would be deleted"), std::string::npos) << stage7;

  const RunOutput real = run(AS_ROOT_WITH_ONLY_DAC_OVERRIDE);
  EXPECT_EQ(real.status, 0);
  EXPECT_EQ(real.out, headlessReport({}));
  EXPECT_EQ(dir.read("drive/qx/CALLERS.TMP"), BOARD_CALLER);
  EXPECT_NE(real.err.find(cannot), std::string::npos) << real.err;
}

// Root in a user namespace of its own, which maps root alone: the drive's owner is not mapped
// there, so the kernel shows it as the overflow uid, and the run says that it could not become
// that owner rather than naming the account the overflow uid has on the host.
TEST_F(RightsTest, RootInAUserNamespaceThatDoesNotMapTheBoardSaysSo) {
  const std::string inNamespace = "unshare --user --map-root-user";
  if (!runsWith(inNamespace)) GTEST_SKIP() << "unshare cannot make a user namespace";
  std::uint32_t overflow = 0;
  ASSERT_TRUE(std::ifstream("/proc/sys/kernel/overflowuid") >> overflow);
  giveDriveToBoard();
  const RunOutput kept = run(inNamespace);
  EXPECT_EQ(kept.status, 0);
  const std::string says =
      "vantrel: running as root (uid 0), which could not become the board's account, an owner "
      "this user namespace does not map (shown as uid " +
      std::to_string(overflow) +
      "), and keeps its own group (gid 0) and groups; every capability given up, so only root's "
      "links in root's own directories are followed\n";
  EXPECT_EQ(kept.err.rfind(says, 0), 0u) << kept.err;
}

}  // namespace
}  // namespace vantrel
