// The drive's lock held by another account, as any account that can open the drive's root can
// hold it: a run waits as long as it is told and then gives up having done nothing. The lock has
// no holder the kernel reports, and the host's list of locks shows processes that do not hold it
// (one that took the lock and handed it on, another's read lock of another kind): the lines name
// no process, only where to look. A bad length of wait is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "faults/child_process.h"
#include "support/account_runs.h"

namespace vantrel {
namespace {

using namespace test;

constexpr uid_t NOBODY = 65534;
// Far more than a run told to wait a second needs, on any machine.
constexpr std::chrono::seconds GIVE_UP_BOUND{30};

// What the waiting run is told of the holder.
const std::string HELD_BY =
    " (another process holds the drive's lock; lslocks, or fuser -v on the drive's root, shows "
    "which)";

struct Wait {
  const char* name;
  std::vector<std::string> arguments;
  std::string err;  // all it writes on standard error
};

void PrintTo(const Wait& wait, std::ostream* out) {
  *out << wait.name;
}

const std::string WAITED_A_SECOND =
    "vantrel: waiting up to 1 second for another run on this drive to end" + HELD_BY +
    "\nvantrel: gave up after 1 second waiting for another run on this drive" + HELD_BY +
    ": nothing was done\n";

class DriveLockWaitTest : public AccountDriveTest, public ::testing::WithParamInterface<Wait> {
 public:
  void SetUp() override {
    AccountDriveTest::SetUp();
    if (IsSkipped()) return;
    dir.write("drive/qx/CALLERS.TMP", "\"Orlen Quilby\",\"Arlington, VA\"\r\n");
    dir.write("drive/qx/work/CALLERS.LOG", "old caller\r\n");
    dir.write("drive/qx/QXDOORS.DAT", "stale");
    dir.write("drive/qx/DOOR.SYS", "stale");
    giveDriveToBoard();
    fs::permissions(dir / "drive", fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
  }
};

TEST_P(DriveLockWaitTest, GivesUpHavingDoneNothing) {
  // The holder: an account with no right on the drive but to read its root, under a process name
  // that holds control bytes. A child of it took the lock and ended, leaving the lock to it; it
  // also holds a read lock of the fcntl(2) kind on the root, which the host lists without a
  // process.
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  const std::string drive = (dir / "drive").string();
  AccountChild holder(NOBODY, NOBODY, [&] {
    prctl(PR_SET_NAME, "\x1b]0;t\a\x1b[2J");
    const int root = open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) _exit(1);
    const pid_t taker = fork();
    if (taker == 0) _exit(flock(root, LOCK_SH) == 0 ? 0 : 1);
    int status = 0;
    if (taker < 0 || waitpid(taker, &status, 0) != taker || status != 0) _exit(1);
    struct flock range {};
    range.l_type = F_RDLCK;
    const int again = open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (again < 0 || fcntl(again, F_OFD_SETLK, &range) != 0) _exit(1);
    if (write(ready[1], "l", 1) != 1) _exit(1);
    for (;;) pause();
  });
  close(ready[1]);
  char locked = 0;
  const bool holds = read(ready[0], &locked, 1) == 1;
  close(ready[0]);
  ASSERT_TRUE(holds) << "the holder could not lock the drive";
  const auto before = snapshot(dir / "drive");

  std::vector<std::string> command = {VANTREL_BINARY};
  for (const std::string& argument : GetParam().arguments) command.push_back(argument);
  const pid_t run = spawnHeadless(command, dir / "drive", dir / "out");
  ChildEnd end;
  const auto bound = std::chrono::steady_clock::now() + GIVE_UP_BOUND;
  bool ended = false;
  while (!(ended = childEnded(run, end)) && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    kill(run, SIGKILL);
    end = waitForChild(run);
    ADD_FAILURE() << "still waiting after " << GIVE_UP_BOUND.count() << " s";
  }
  EXPECT_TRUE(end.exitedWith(75)) << end.status;
  EXPECT_EQ(dir.read("out"), "");  // the screen is not even cleared
  EXPECT_EQ(changedEntries(before, snapshot(dir / "drive")), std::vector<std::string>{});
  EXPECT_EQ(dir.read("out.err"), GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, DriveLockWaitTest,
    ::testing::Values(Wait{"LongOption", {"--wait=1"}, WAITED_A_SECOND},
                      Wait{"ShortOption", {"-w", "1"}, WAITED_A_SECOND},
                      Wait{"NoWait",
                           {"--wait=0"},
                           "vantrel: gave up without waiting for another run on this drive" +
                               HELD_BY + ": nothing was done\n"}),
    [](const ::testing::TestParamInfo<Wait>& each) { return std::string(each.param.name); });

TEST(DriveLockWaitArgumentsTest, ABadLengthOfWaitIsRefused) {
  const std::vector<std::vector<std::string>> bad = {
      {"--wait=abc"}, {"--wait=-1"}, {"-w", "abc"}, {"-w", "-1"}};
  for (const std::vector<std::string>& arguments : bad) {
    TempDir dir;
    dir.write("drive/qx/QXDOORS.DAT", "stale");
    std::vector<std::string> command = {VANTREL_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const ChildEnd end = waitForChild(spawnHeadless(command, dir / "drive", dir / "out"));
    const std::string value = arguments.back().substr(arguments.back().find_first_of("=") + 1);
    EXPECT_TRUE(end.exitedWith(2)) << arguments.back();
    EXPECT_EQ(dir.read("out"), "") << arguments.back();
    const std::string err = dir.read("out.err");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(value), std::string::npos) << "names the bad value: " << err;
    EXPECT_TRUE(dir.exists("drive/qx/QXDOORS.DAT"));
  }
}

}  // namespace
}  // namespace vantrel
