// The built vantrel run headless as root on a drive that belongs to the board's account (a
// scratch user id), with links that account planted to root's files outside the drive: nothing
// outside changes. And runs under the board's own account, which follow links as ever and go on
// with a log that a run as root created. Needs root; skipped elsewhere.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/account_runs.h"
#include "support/headless_run.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test::headlessReport;
using test::snapshot;
using test::TempDir;

constexpr uid_t BOARD_UID = 65534;
constexpr gid_t BOARD_GID = 65533;
constexpr const char* CALLER = "\"Orlen Quilby\",\"Arlington, VA\"\r\n";
constexpr const char* CALLER_BLOCK =
    "Orlen Quilby\r\nArlington, VA\r\n**********************************\r\n"
    "Callers.tmp found, appended above\r\n**********************************\r\n"
    "____________________________________________________________\r\n";

// A drive under `dir/drive` owned by the board's account, and root's own files under
// `dir/outside`, the kind a planted link would aim at.
class RootRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root and as another account";
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    dir.write("outside/cron.d/job", "# root's own\n");
    dir.write("outside/QXDOORS.DAT", "root's own\n");
    dir.write("outside/qx/QXDOORS.DAT", "root's own\n");
    dir.write("outside/qx/QXMAIN.DAT", "root's own\n");
    dir.write("outside/qx/DOOR.SYS", "root's own\n");
    dir.write("outside/qx/callers.tmp", CALLER);
    dir.write("outside/qx/work/QXWHOSON.DAT", "root's own\n");
    dir.write("outside/qx/work/CALLERS.LOG", "root's log\r\n");
    dir.write("outside/secret", "\"root's secret\"\r\n");
    fs::permissions(dir / "outside/secret", fs::perms::owner_read | fs::perms::owner_write);
    dir.makeDirectory("drive/qx/work");
    // The program itself where the board's account can run it.
    fs::copy_file(VANTREL_BINARY, dir / "vantrel");
  }

  // Gives everything under the drive to the board's account (the drive's root too, unless
  // `rootOwnsDriveRoot`).
  void giveDriveToBoard(bool rootOwnsDriveRoot = false) {
    for (const auto& entry : fs::recursive_directory_iterator(dir / "drive")) {
      ASSERT_EQ(lchown(entry.path().c_str(), BOARD_UID, BOARD_GID), 0) << entry.path();
    }
    if (!rootOwnsDriveRoot) {
      ASSERT_EQ(chown((dir / "drive").c_str(), BOARD_UID, BOARD_GID), 0);
    }
  }

  // A link at `at` (under the drive) to `target`, made by the board's account.
  void plant(const std::string& at, const fs::path& target) {
    fs::create_symlink(target, dir / at);
    ASSERT_EQ(lchown((dir / at).c_str(), BOARD_UID, BOARD_GID), 0);
  }

  // Runs the program headless in `dir/drive`, as root or as the board's account; gives its
  // exit status (-1 when it did not exit) and leaves its output in `dir/out` and `dir/err`.
  int run(bool asBoard) {
    const int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const std::string program = (dir / "vantrel").string();
    const std::string drive = (dir / "drive").string();
    const pid_t pid = fork();
    if (pid == 0) {
      if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || setsid() < 0) _exit(126);
      // Nothing else of the test's: a file it has open would be another process's in use.
      closefrom(3);
      if (asBoard &&
          (setgroups(0, nullptr) != 0 || setgid(BOARD_GID) != 0 || setuid(BOARD_UID) != 0)) {
        _exit(126);
      }
      if (chdir(drive.c_str()) != 0) _exit(126);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out);
    close(err);
    close(in);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TempDir dir;
};

// What a run as root meets on a drive where the board's account planted links.
struct Planted {
  const char* name;
  std::vector<std::pair<std::string, std::string>> links;  // at (under the drive), target
  std::string report;                                      // what standard output gets
  bool rootOwnsDriveRoot = false;
  // Whether the run meets the planted log itself and says on standard error why it stops there.
  bool saysWhy = false;
  // The links the run, as the board's account, removes as the board could itself (never what
  // they lead to); the others stay.
  std::vector<std::string> removed = {};
};

void PrintTo(const Planted& planted, std::ostream* out) {
  *out << planted.name;
}

class PlantedLinkTest : public RootRunTest, public ::testing::WithParamInterface<Planted> {};

TEST_P(PlantedLinkTest, ARunAsRootChangesNothingOutsideTheDrive) {
  const Planted& planted = GetParam();
  dir.write("drive/qx/QXMESS.DAT", "stale");
  if (!fs::exists(fs::symlink_status(dir / "drive/qx/CALLERS.TMP"))) {
    dir.write("drive/qx/CALLERS.TMP", CALLER);
  }
  for (const auto& [at, target] : planted.links) {
    const fs::path where = dir / "drive" / at;
    fs::remove_all(where);
    fs::create_directories(where.parent_path());
  }
  giveDriveToBoard(planted.rootOwnsDriveRoot);
  for (const auto& [at, target] : planted.links) {
    plant("drive/" + at, target.front() == '/' ? fs::path(target) : dir / target);
  }
  const auto outside = snapshot(dir / "outside");

  ASSERT_EQ(run(false), 0);
  EXPECT_EQ(dir.read("out"), planted.report);
  EXPECT_EQ(snapshot(dir / "outside"), outside);
  EXPECT_FALSE(dir.exists("outside/cron.d/new"));
  EXPECT_FALSE(dir.exists("outside/cron.d/CALLERS.LOG"));
  if (planted.saysWhy) {
    EXPECT_NE(dir.read("err").find("callers.log (qx/work/CALLERS.LOG): a symbolic link that leads "
                                   "nowhere"),
              std::string::npos)
        << dir.read("err");
  }
  // Each link planted is still there, or removed itself; nothing was done through it.
  for (const auto& [at, target] : planted.links) {
    const bool removed =
        std::find(planted.removed.begin(), planted.removed.end(), at) != planted.removed.end();
    EXPECT_EQ(fs::is_symlink(dir / "drive" / at), !removed) << at;
  }
  EXPECT_EQ(dir.read("drive/qx/work/CALLERS.LOG").find("secret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Links, PlantedLinkTest,
    ::testing::Values(
        // The log a link to a file of root's: appending would write a caller's text into it.
        Planted{"LogToRootsFile",
                {{"qx/work/CALLERS.LOG", "outside/cron.d/job"}},
                headlessReport({3}),
                true},
        // A dangling link for the missing log: creating it would create root's file.
        Planted{"LogDangling",
                {{"qx/work/CALLERS.LOG", "outside/cron.d/new"}},
                headlessReport({3}),
                false,
                true},
        // The work directory a link: appending, creating and deleting all happen in it.
        Planted{"WorkDirectory", {{"qx/work", "outside/qx/work"}}, headlessReport({3}), true},
        // The work directory a link to a directory of root's with no log: the log created there.
        Planted{"WorkDirectoryForANewLog", {{"qx/work", "outside/cron.d"}}, headlessReport({3})},
        // The whole board directory a link, the drive's root the board's.
        Planted{"BoardDirectory", {{"qx", "outside/qx"}}, headlessReport({})},
        // Stale files links to root's files, and the list a link to a secret of root's: the run,
        // as the board's account, removes the links and cannot read the secret.
        Planted{"StaleFilesAndList",
                {{"qx/QXDOORS.DAT", "outside/QXDOORS.DAT"},
                 {"qx/DOOR.SYS", "outside/qx/DOOR.SYS"},
                 {"qx/CALLERS.TMP", "outside/secret"}},
                headlessReport({1, 3, 6}),
                false,
                false,
                {"qx/QXDOORS.DAT", "qx/DOOR.SYS"}}),
    [](const ::testing::TestParamInfo<Planted>& each) { return std::string(each.param.name); });

// A hard link needs no permission on its target where the kernel does not protect hard links,
// so the log may be a second name of root's file.
TEST_F(RootRunTest, ALogWithASecondNameIsNotWritten) {
  dir.write("drive/qx/CALLERS.TMP", CALLER);
  giveDriveToBoard();
  ASSERT_EQ(link((dir / "outside/cron.d/job").c_str(), (dir / "drive/qx/work/CALLERS.LOG").c_str()),
            0);
  ASSERT_EQ(run(false), 0);
  EXPECT_EQ(dir.read("out"), headlessReport({}));
  EXPECT_EQ(dir.read("outside/cron.d/job"), "# root's own\n");
  EXPECT_EQ(dir.read("drive/qx/CALLERS.TMP"), CALLER);
}

// A manual run as root creates the log as the board's account, in that account's own group;
// the board's next nightly run appends to it.
TEST_F(RootRunTest, ALogCreatedAsRootStaysTheBoards) {
  dir.write("drive/qx/CALLERS.TMP", CALLER);
  giveDriveToBoard();
  ASSERT_EQ(run(false), 0);
  EXPECT_EQ(dir.read("out"), headlessReport({7}));
  struct stat info {};
  ASSERT_EQ(stat((dir / "drive/qx/work/CALLERS.LOG").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, BOARD_UID);
  const passwd* board = getpwuid(BOARD_UID);
  EXPECT_EQ(info.st_gid, board != nullptr ? board->pw_gid : BOARD_GID);

  dir.write("drive/qx/CALLERS.TMP", CALLER);
  ASSERT_EQ(lchown((dir / "drive/qx/CALLERS.TMP").c_str(), BOARD_UID, BOARD_GID), 0);
  ASSERT_EQ(run(true), 0);
  EXPECT_EQ(dir.read("out"), headlessReport({7}));
  EXPECT_EQ(dir.read("drive/qx/work/CALLERS.LOG"), std::string(CALLER_BLOCK) + CALLER_BLOCK);
  EXPECT_FALSE(dir.exists("drive/qx/CALLERS.TMP"));
}

// The board's own runs follow the board's own links, wherever they lead.
TEST_F(RootRunTest, ARunAsTheBoardFollowsItsLinks) {
  dir.write("boards/work/CALLERS.LOG", "");
  dir.write("boards/work/QXWHOSON.DAT", "stale");
  dir.write("drive/qx/CALLERS.TMP", CALLER);
  fs::remove(dir / "drive/qx/work");
  for (const char* path :
       {"boards", "boards/work", "boards/work/CALLERS.LOG", "boards/work/QXWHOSON.DAT"}) {
    ASSERT_EQ(chown((dir / path).c_str(), BOARD_UID, BOARD_GID), 0);
  }
  giveDriveToBoard();
  plant("drive/qx/work", dir / "boards/work");
  ASSERT_EQ(run(true), 0);
  EXPECT_EQ(dir.read("out"), headlessReport({5, 7}));
  EXPECT_EQ(dir.read("boards/work/CALLERS.LOG"), CALLER_BLOCK);
  EXPECT_FALSE(dir.exists("boards/work/QXWHOSON.DAT"));
}

}  // namespace
}  // namespace vantrel
