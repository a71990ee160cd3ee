// The dry run's checks asked of the directory that holds each file, for the account that asks:
// the answers the calls themselves then give. Each check runs in a child process under the
// account of the case, so these tests need root; elsewhere they are skipped.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/capabilities/posix_capabilities.h"
#include "platform/files/posix_file_system.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr uid_t BOARD = 2001;
constexpr uid_t OTHER = 2003;
constexpr int ROOT_WITHOUT_CAPABILITIES = -1;

// The host code `check` ends with in a child process running as `account` (0: succeeded), or
// 200 when the child could not become that account.
int codeAs(int account, const std::function<void()>& check) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (account == ROOT_WITHOUT_CAPABILITIES) {
      if (!posix::dropEveryCapability()) _exit(200);
    } else {
      const auto id = static_cast<uid_t>(account);
      if (setgroups(0, nullptr) != 0 || setresgid(id, id, id) != 0 || setresuid(id, id, id) != 0) {
        _exit(200);
      }
    }
    try {
      check();
    } catch (const HostError& error) {
      _exit(error.code < 0 ? 100 - error.code : error.code);
    }
    _exit(0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  const int code = WEXITSTATUS(status);
  return code > 100 && code < 200 ? 100 - code : code;
}

class PermissionChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to ask as other accounts";
    fs::permissions(dir.path(), fs::perms(0711));
  }

  // The drive: its root `rootMode` and owned by `rootOwner`, qx/ `qxMode` and the board's,
  // qx/DOOR.SYS `fileOwner`'s.
  void makeDrive(mode_t rootMode, uid_t rootOwner, mode_t qxMode, uid_t fileOwner) {
    dir.write("drive/qx/DOOR.SYS", "stale");
    own("drive", rootOwner, rootMode);
    own("drive/qx/DOOR.SYS", fileOwner, 0644);
    own("drive/qx", BOARD, qxMode);
  }
  void own(const std::string& path, uid_t owner, mode_t mode) {
    ASSERT_EQ(chown((dir / path).c_str(), owner, owner), 0) << path;
    ASSERT_EQ(chmod((dir / path).c_str(), mode), 0) << path;
  }

  TempDir dir;
  std::string drive = (dir / "drive").string();
};

TEST_F(PermissionChecksTest, AskTheDirectoryThatHoldsTheFile) {
  struct Case {
    const char* name;
    mode_t rootMode;
    uid_t rootOwner;
    mode_t qxMode;
    uid_t fileOwner;
    uid_t account;
    int remove;  // what checkRemove("qx/DOOR.SYS") ends with
    int create;  // what checkCreate("qx/NEW") ends with
  };
  const Case cases[] = {
      // The set-up the README recommends: the drive's root root's, qx/ the board's.
      {"root's drive root", 0755, 0, 0755, BOARD, BOARD, 0, 0},
      {"another account", 0755, 0, 0755, BOARD, OTHER, EACCES, EACCES},
      // A drive root the board may write does not make a read-only qx/ writable.
      {"read-only qx", 0755, BOARD, 0555, BOARD, BOARD, EACCES, EACCES},
      // In a sticky qx/ only the owner of the file or of qx/ removes it.
      {"sticky, another's file", 0755, 0, 01777, OTHER, 2002, EPERM, 0},
      {"sticky, own file", 0755, 0, 01777, 2002, 2002, 0, 0},
      {"sticky, the directory's owner", 0755, 0, 01777, OTHER, BOARD, 0, 0},
  };
  for (const Case& c : cases) {
    makeDrive(c.rootMode, c.rootOwner, c.qxMode, c.fileOwner);
    const RunRights rights =
        c.account == BOARD ? RunRights::boardsOwn() : RunRights::otherAccount(c.account);
    PosixFileSystem host(drive, rights);
    EXPECT_EQ(codeAs(static_cast<int>(c.account), [&] { host.checkRemove("qx/DOOR.SYS"); }),
              c.remove)
        << c.name;
    EXPECT_EQ(codeAs(static_cast<int>(c.account), [&] { host.checkCreate("qx/NEW"); }), c.create)
        << c.name;
    fs::remove_all(dir / "drive");
  }
}

// A privileged run that kept root's identity gives the files it creates to the directory's
// owner: without CAP_CHOWN it cannot, and the check says so.
TEST_F(PermissionChecksTest, ACreationThatCannotBeGivenAwayIsRefused) {
  makeDrive(0755, 0, 0777, BOARD);
  PosixFileSystem host(drive, RunRights::privileged());
  EXPECT_EQ(codeAs(0, [&] { host.checkCreate("qx/NEW"); }), 0);
  EXPECT_EQ(codeAs(ROOT_WITHOUT_CAPABILITIES, [&] { host.checkCreate("qx/NEW"); }),
            HostError::NOT_GIVEN_AWAY);
  EXPECT_EQ(codeAs(ROOT_WITHOUT_CAPABILITIES, [&] { host.closeFile(host.createFile("qx/NEW")); }),
            HostError::NOT_GIVEN_AWAY);
  EXPECT_FALSE(dir.exists("drive/qx/NEW"));
}

}  // namespace
}  // namespace vantrel
