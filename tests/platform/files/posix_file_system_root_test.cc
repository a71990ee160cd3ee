// The real host file system in a run as root: links that another account owns lead nowhere, a
// file with a second name is not opened, and a created file belongs to its directory's owner.
// The other account is a scratch user id that owns the planted links (set with lchown), so these
// tests need root; elsewhere they are skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files/posix_file_system.h"
#include "support/run_error_of.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test::hostCode;
using test::TempDir;

constexpr uid_t BOARD_UID = 65534;
constexpr gid_t BOARD_GID = 65533;

class PosixFileSystemAsRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant links owned by another account";
    dir.write("outside/secret", "root only\n");
    dir.write("outside/dir/INNER", "inner\n");
    dir.write("outside/dir2/FILE", "file\n");
    dir.makeDirectory("drive/qx");
    fs::create_symlink("FILE", dir / "outside/dir2/BOARD");
    own(dir / "outside/dir2/BOARD");
    fs::create_symlink("../outside/secret", dir / "drive/ROOTLINK");
    fs::create_symlink((dir / "outside/secret").string(), dir / "drive/ROOTABS");
    fs::create_symlink("qx/../../outside/dir2", dir / "drive/ROOTDIR");
    fs::create_symlink("../outside/secret", dir / "drive/BOARDLINK");
    own(dir / "drive/BOARDLINK");
    fs::create_symlink("../outside/dir", dir / "drive/BOARDDIR");
    own(dir / "drive/BOARDDIR");
    fs::create_symlink("../outside/new", dir / "drive/DANGLING");
    own(dir / "drive/DANGLING");
    // A link of root's with a second name may have been linked in from anywhere.
    fs::create_symlink("../outside/secret", dir / "outside/ROOTS");
    ASSERT_EQ(linkat(AT_FDCWD, (dir / "outside/ROOTS").c_str(), AT_FDCWD,
                     (dir / "drive/TWICE").c_str(), 0),
              0);
  }

  static void own(const fs::path& link) {
    ASSERT_EQ(lchown(link.c_str(), BOARD_UID, BOARD_GID), 0) << link;
  }

  TempDir dir;
  std::string drive = (dir / "drive").string();
};

TEST_F(PosixFileSystemAsRootTest, FollowsOnlyRootsOwnLinks) {
  PosixFileSystem root(drive, RunRights::privileged());
  PosixFileSystem board(drive, RunRights::boardsOwn());
  struct Case {
    const char* path;
    HostKind asRoot;
    HostKind asBoard;
  };
  for (const Case& c : {
           Case{"ROOTLINK", HostKind::Regular, HostKind::Regular},
           Case{"ROOTABS", HostKind::Regular, HostKind::Regular},
           Case{"ROOTDIR", HostKind::Directory, HostKind::Directory},
           Case{"ROOTDIR/FILE", HostKind::Regular, HostKind::Regular},
           // A link that is not followed is something, but nothing that can be used.
           Case{"ROOTDIR/BOARD", HostKind::Other, HostKind::Regular},
           Case{"BOARDLINK", HostKind::Other, HostKind::Regular},
           Case{"BOARDDIR", HostKind::Other, HostKind::Directory},
           Case{"BOARDDIR/INNER", HostKind::Missing, HostKind::Regular},
           Case{"TWICE", HostKind::Other, HostKind::Regular},
           Case{"DANGLING", HostKind::Other, HostKind::Missing},
           Case{"qx", HostKind::Directory, HostKind::Directory},
       }) {
    const HostAttributes asRoot = root.attributes(c.path);
    EXPECT_EQ(asRoot.kind, c.asRoot) << c.path;
    EXPECT_EQ(asRoot.unfollowedLink, c.asRoot == HostKind::Other) << c.path;
    EXPECT_EQ(board.attributes(c.path).kind, c.asBoard) << c.path;
  }
  HostFile file = root.openFile("ROOTDIR/FILE", OpenMode::Read);
  char buffer[16];
  EXPECT_EQ(root.readAt(file, 0, buffer), 5u);
  root.closeFile(file);
}

// Whatever a planted link leads to stays as it was: it is neither read, written, created,
// deleted nor listed through the link.
TEST_F(PosixFileSystemAsRootTest, ChangesNothingThroughAnotherAccountsLinks) {
  PosixFileSystem root(drive, RunRights::privileged());
  for (OpenMode mode : {OpenMode::Read, OpenMode::ReadWrite}) {
    EXPECT_EQ(hostCode([&] { root.openFile("BOARDLINK", mode); }), HostError::UNFOLLOWED_LINK);
    EXPECT_EQ(hostCode([&] { root.openFile("BOARDDIR/INNER", mode); }), HostError::UNFOLLOWED_LINK);
    EXPECT_EQ(hostCode([&] { root.openFile("ROOTDIR/BOARD", mode); }), HostError::UNFOLLOWED_LINK);
    EXPECT_EQ(hostCode([&] { root.openFile("TWICE", mode); }), HostError::UNFOLLOWED_LINK);
  }
  EXPECT_EQ(hostCode([&] { root.createFile("DANGLING"); }), HostError::UNFOLLOWED_LINK);
  EXPECT_EQ(hostCode([&] { root.createFile("BOARDDIR/NEW"); }), HostError::UNFOLLOWED_LINK);
  EXPECT_EQ(hostCode([&] { root.removeFile("BOARDDIR/INNER"); }), HostError::UNFOLLOWED_LINK);
  EXPECT_NE(
      hostCode([&] { root.listDirectory("BOARDDIR", [](std::string_view) { return true; }); }), 0);
  EXPECT_NE(hostCode([&] { root.syncDirectory("BOARDDIR"); }), 0);
  EXPECT_EQ(dir.read("outside/secret"), "root only\n");
  EXPECT_EQ(dir.read("outside/dir/INNER"), "inner\n");
  EXPECT_FALSE(dir.exists("outside/new"));
  EXPECT_FALSE(dir.exists("outside/dir/NEW"));
  // Removing a link removes the link itself, whoever owns it.
  root.removeFile("BOARDLINK");
  EXPECT_FALSE(dir.exists("drive/BOARDLINK"));
  EXPECT_EQ(dir.read("outside/secret"), "root only\n");
}

TEST_F(PosixFileSystemAsRootTest, OpensNoFileWithASecondName) {
  ASSERT_EQ(link((dir / "outside/secret").c_str(), (dir / "drive/qx/HARD").c_str()), 0);
  PosixFileSystem root(drive, RunRights::privileged());
  EXPECT_EQ(root.attributes("qx/HARD").kind, HostKind::Regular);
  for (OpenMode mode : {OpenMode::Read, OpenMode::ReadWrite}) {
    EXPECT_EQ(hostCode([&] { root.openFile("qx/HARD", mode); }), HostError::SEVERAL_NAMES);
  }
  EXPECT_EQ(dir.read("outside/secret"), "root only\n");
  // Any other account opens it as before.
  PosixFileSystem board(drive, RunRights::boardsOwn());
  board.closeFile(board.openFile("qx/HARD", OpenMode::ReadWrite));
}

TEST_F(PosixFileSystemAsRootTest, AFileRootCreatesBelongsToItsDirectorysOwner) {
  dir.makeDirectory("drive/qx/work");
  ASSERT_EQ(chown((dir / "drive/qx/work").c_str(), BOARD_UID, BOARD_GID), 0);
  PosixFileSystem root(drive, RunRights::privileged());
  PosixFileSystem board(drive, RunRights::boardsOwn());
  root.closeFile(root.createFile("qx/work/BYROOT.LOG"));
  board.closeFile(board.createFile("qx/work/BYOTHER.LOG"));
  struct stat info {};
  ASSERT_EQ(stat((dir / "drive/qx/work/BYROOT.LOG").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, BOARD_UID);
  EXPECT_EQ(info.st_gid, BOARD_GID);
  ASSERT_EQ(stat((dir / "drive/qx/work/BYOTHER.LOG").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, geteuid());
  EXPECT_EQ(info.st_gid, getegid());
  // A file at the root of the drive takes the root's owner.
  ASSERT_EQ(chown(drive.c_str(), BOARD_UID, 0), 0);
  root.closeFile(root.createFile("TOP.LOG"));
  ASSERT_EQ(stat((dir / "drive/TOP.LOG").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, BOARD_UID);
  EXPECT_EQ(info.st_gid, 0u);
}

}  // namespace
}  // namespace vantrel
