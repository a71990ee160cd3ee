// The board's directories held by the drive: once held, a path through one of them reaches the
// directory that was opened, whatever its name leads to by now; one held as missing stays
// missing. For the board's own walk (the kernel's) and for a walking run alike.
#include "platform/files/posix_drive_root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/dos/dos_drive.h"
#include "platform/files/posix_file_system.h"
#include "support/run_error_of.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test::hostCode;
using test::TempDir;

bool every(std::string_view) {
  return true;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

std::string readWhole(HostFileSystem& host, const std::string& path) {
  const HostFile file = host.openFile(path, OpenMode::Read);
  char buffer[64];
  const std::size_t got = host.readAt(file, 0, buffer);
  host.closeFile(file);
  return std::string(buffer, got);
}

// The host file that DOS path `path` names on `host`, "" for none.
std::string dosFile(HostFileSystem& host, std::string_view path) {
  DosDrive drive(host);
  const DosLookup found = drive.lookUp(normalizePath(path));
  return found.entries.empty() ? "" : found.entries.front().hostPath;
}

const RunRights RIGHTS[] = {RunRights::boardsOwn(), RunRights::otherAccount(geteuid())};

TEST(DriveRootTest, AHeldDirectoryIsReachedWhateverItsNameLeadsToNow) {
  TempDir dir;
  dir.write("qx/CALLERS.TMP", "the board's");
  dir.write("qx/work/CALLERS.LOG", "");
  dir.write("other/CALLERS.TMP", "another's");
  dir.write("other/work/CALLERS.LOG", "");
  DriveRoot drive(dir.path().string());
  PosixFileSystem probe(drive, RunRights::otherAccount(geteuid()));
  drive.hold("", "qx", probe.openDirectory("qx"));
  drive.hold("qx", "work", probe.openDirectory("qx/work"));
  // The held directory renamed away, another renamed in under its name, a third beside it.
  fs::rename(dir / "qx", dir / "held");
  fs::rename(dir / "other", dir / "qx");
  dir.write("QX/CALLERS.TMP", "a third's");

  for (const RunRights& rights : RIGHTS) {
    PosixFileSystem host(drive, rights);
    EXPECT_EQ(sorted(host.listDirectory("", every)), (std::vector<std::string>{"held", "qx"}));
    EXPECT_EQ(dosFile(host, "c:\\qx\\callers.tmp"), "qx/CALLERS.TMP");
    EXPECT_EQ(readWhole(host, "qx/CALLERS.TMP"), "the board's");
    EXPECT_EQ(readWhole(host, "QX/CALLERS.TMP"), "the board's");
    struct stat held {};
    ASSERT_EQ(stat((dir / "held").c_str(), &held), 0);
    EXPECT_EQ(host.attributes("qx").identity.inode, held.st_ino);
    host.closeFile(host.createFile("qx/work/NEW.LOG"));
    EXPECT_TRUE(dir.exists("held/work/NEW.LOG"));
    host.removeFile("qx/work/NEW.LOG");
    EXPECT_FALSE(dir.exists("held/work/NEW.LOG"));
  }
  // The work directory too is the one held, not the one in the directory now named qx.
  fs::rename(dir / "held/work", dir / "held/gone");
  PosixFileSystem host(drive, RunRights::otherAccount(geteuid()));
  host.closeFile(host.createFile("qx/work/NEW.LOG"));
  EXPECT_TRUE(dir.exists("held/gone/NEW.LOG"));
  // It keeps its name in the listing; its new name is there too.
  EXPECT_EQ(sorted(host.listDirectory("qx", every)),
            (std::vector<std::string>{"CALLERS.TMP", "gone", "work"}));
  EXPECT_EQ(dir.read("qx/CALLERS.TMP"), "another's");
  EXPECT_FALSE(dir.exists("qx/work/NEW.LOG"));
}

// The look that decides whose drive it is holds the directory it looked at, not whatever its
// name leads to when the hold is made: for a walking run, the very descriptor of that look.
TEST(DriveRootTest, TheDirectoryHeldIsTheOneTheKindsLookFound) {
  TempDir dir;
  dir.makeDirectory("qx");
  dir.makeDirectory("other");
  DriveRoot drive(dir.path().string());
  PosixFileSystem probe(drive, RunRights::otherAccount(geteuid()));
  probe.onlyKinds();
  const HostAttributes looked = probe.attributes("qx");
  ASSERT_EQ(looked.kind, HostKind::Directory);
  fs::rename(dir / "qx", dir / "held");
  fs::rename(dir / "other", dir / "qx");
  const std::optional<HostAttributes> seen = drive.hold("", "qx", probe.openDirectory("qx"));
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->identity, looked.identity);
  struct stat held {};
  ASSERT_EQ(stat((dir / "held").c_str(), &held), 0);
  EXPECT_EQ(seen->identity.inode, held.st_ino);
}

TEST(DriveRootTest, ADirectoryHeldAsMissingStaysMissing) {
  TempDir dir;
  DriveRoot drive(dir.path().string());
  drive.hold("", "QX", OpenedDirectory());
  dir.write("qx/CALLERS.TMP", "made after the look");
  dir.write("TOP", "");
  for (const RunRights& rights : RIGHTS) {
    PosixFileSystem host(drive, rights);
    EXPECT_EQ(host.listDirectory("", every), std::vector<std::string>{"TOP"});
    EXPECT_EQ(host.attributes("qx").kind, HostKind::Missing);
    EXPECT_EQ(host.attributes("qx/CALLERS.TMP").kind, HostKind::Missing);
    EXPECT_EQ(hostCode([&] { host.openFile("qx/CALLERS.TMP", OpenMode::Read); }), ENOENT);
    EXPECT_EQ(hostCode([&] { host.createFile("qx/NEW.LOG"); }), ENOENT);
    EXPECT_EQ(hostCode([&] { host.removeFile("qx/CALLERS.TMP"); }), ENOENT);
    EXPECT_EQ(dosFile(host, "c:\\qx\\callers.tmp"), "");
  }
  EXPECT_EQ(dir.read("qx/CALLERS.TMP"), "made after the look");
  EXPECT_FALSE(dir.exists("qx/NEW.LOG"));
}

// The board's own run reads the DOS attributes without opening the file: through the held
// directory's descriptor too.
TEST(DriveRootTest, TheBoardsOwnRunReadsDosAttributesInTheHeldDirectory) {
  TempDir dir;
  dir.write("qx/DOOR.SYS", "");
  if (setxattr((dir / "qx/DOOR.SYS").c_str(), "user.DOSATTRIB", "0x2", 3, 0) != 0) {
    GTEST_SKIP() << "the file system keeps no user attributes";
  }
  DriveRoot drive(dir.path().string());
  drive.hold("", "qx", PosixFileSystem(drive, RunRights::boardsOwn()).openDirectory("qx"));
  fs::rename(dir / "qx", dir / "held");
  dir.write("qx/DOOR.SYS", "");
  PosixFileSystem host(drive, RunRights::boardsOwn());
  EXPECT_EQ(host.attributes("qx/DOOR.SYS").dosAttributes, 2u);
}

}  // namespace
}  // namespace vantrel
