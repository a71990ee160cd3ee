// A run that judges as the board's account refuses what that account could not do, judged on
// the file or directory reached, as the kernel judges an account: the owner's bits, else the
// group's for a member of the file's group (its own or a supplementary one), else the others'.
// The dry run's checks give the same answers as the calls. The test process is root, which the
// kernel itself refuses nothing: every refusal here is the board's. Needs root to give files to
// other accounts; skipped elsewhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files/posix_file_system.h"
#include "support/run_error_of.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using test::hostCode;
using test::TempDir;

constexpr uid_t BOARD = 2001;
constexpr uid_t MEMBER = 2002;
constexpr gid_t SUPPLEMENTARY = 2005;

RunRights judgingAsTheBoard() {
  RunRights rights = RunRights::otherAccount(geteuid());
  rights.judgedAs = RunRights::Board{BOARD, BOARD, {SUPPLEMENTARY}};
  return rights;
}

enum class Action { Read, Write, Create, Delete };

struct Owned {
  uid_t owner;
  gid_t group;
  mode_t mode;
};

struct Case {
  const char* name;
  Action action;
  Owned file;  // qx/FILE (none for a creation)
  Owned directory;
  int code;
};

class BoardRightsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other accounts";
  }
  static void own(const std::filesystem::path& path, const Owned& owned) {
    ASSERT_EQ(chown(path.c_str(), owned.owner, owned.group), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), owned.mode), 0) << path;
  }
};

TEST_F(BoardRightsTest, RefusesWhatTheBoardsAccountCouldNotDo) {
  const int READ = HostError::BOARD_CANNOT_READ;
  const int WRITE = HostError::BOARD_CANNOT_WRITE;
  const int CREATE = HostError::BOARD_CANNOT_CREATE;
  const int DELETE = HostError::BOARD_CANNOT_DELETE;
  const Owned boards{BOARD, BOARD, 0755};
  const Case cases[] = {
      {"another's private file", Action::Read, {MEMBER, MEMBER, 0600}, boards, READ},
      {"readable by its group", Action::Read, {MEMBER, BOARD, 0640}, boards, 0},
      {"by a supplementary group", Action::Read, {MEMBER, SUPPLEMENTARY, 0640}, boards, 0},
      {"readable by others", Action::Read, {MEMBER, MEMBER, 0604}, boards, 0},
      {"the owner's bits decide", Action::Read, {BOARD, BOARD, 0060}, boards, READ},
      {"the board's own log", Action::Write, {BOARD, BOARD, 0644}, boards, 0},
      {"root's log", Action::Write, {0, 0, 0644}, boards, WRITE},
      {"another's private log", Action::Write, {MEMBER, MEMBER, 0600}, boards, READ},
      {"a log its group writes", Action::Write, {MEMBER, BOARD, 0660}, boards, 0},
      {"in another's directory", Action::Create, {}, {MEMBER, MEMBER, 0755}, CREATE},
      {"in its group's directory", Action::Create, {}, {0, BOARD, 0775}, 0},
      {"from root's directory", Action::Delete, {BOARD, BOARD, 0644}, {0, 0, 0755}, DELETE},
      {"another's, sticky", Action::Delete, {MEMBER, BOARD, 0666}, {0, BOARD, 01775}, DELETE},
      {"its own, sticky", Action::Delete, {BOARD, BOARD, 0644}, {0, BOARD, 01775}, 0},
      {"another's, sticky, its directory",
       Action::Delete,
       {MEMBER, MEMBER, 0644},
       {BOARD, BOARD, 01755},
       0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.makeDirectory("qx");
    if (c.action != Action::Create) {
      dir.write("qx/FILE", "bytes");
      own(dir / "qx/FILE", c.file);
    }
    own(dir / "qx", c.directory);
    PosixFileSystem host(dir.path().string(), judgingAsTheBoard());
    int checked = c.code;  // what the dry run's check says, where it has one
    int done = 0;
    switch (c.action) {
      case Action::Read:
        done = hostCode([&] { host.closeFile(host.openFile("qx/FILE", OpenMode::Read)); });
        break;
      case Action::Write:
        checked = hostCode([&] { host.checkOpenForWriting("qx/FILE"); });
        done = hostCode([&] { host.closeFile(host.openFile("qx/FILE", OpenMode::ReadWrite)); });
        break;
      case Action::Create:
        checked = hostCode([&] { host.checkCreate("qx/FILE"); });
        done = hostCode([&] { host.closeFile(host.createFile("qx/FILE")); });
        break;
      case Action::Delete:
        checked = hostCode([&] { host.checkRemove("qx/FILE"); });
        done = hostCode([&] { host.removeFile("qx/FILE"); });
        break;
    }
    EXPECT_EQ(done, c.code) << c.name;
    EXPECT_EQ(checked, c.code) << c.name;
    // Nothing was made or removed where the board's account could not.
    const bool there = dir.exists("qx/FILE");
    if (c.action == Action::Create) {
      EXPECT_EQ(there, c.code == 0) << c.name;
    } else {
      EXPECT_EQ(there, c.action != Action::Delete || c.code != 0) << c.name;
    }
  }
}

// The DOS attributes of a file the board's account could not read are not read either: it
// could not have read them itself.
TEST_F(BoardRightsTest, ReadsNoDosAttributesOfAFileTheBoardCouldNotRead) {
  TempDir dir;
  dir.write("qx/DOOR.SYS", "");
  if (setxattr((dir / "qx/DOOR.SYS").c_str(), "user.DOSATTRIB", "0x2", 3, 0) != 0) {
    GTEST_SKIP() << "the file system keeps no user attributes";
  }
  own(dir / "qx/DOOR.SYS", {MEMBER, MEMBER, 0600});
  EXPECT_EQ(PosixFileSystem(dir.path().string(), judgingAsTheBoard())
                .attributes("qx/DOOR.SYS")
                .dosAttributes,
            0u);
  EXPECT_EQ(PosixFileSystem(dir.path().string(), RunRights::privileged())
                .attributes("qx/DOOR.SYS")
                .dosAttributes,
            2u);
}

}  // namespace
}  // namespace vantrel
