/*
 * Resolves DOS paths against a real temporary directory and checks what comes back. Each path
 * first goes through normalizePath; lookUp then walks its directory part from the root, matching
 * each name without regard to case, and lists the last directory for entries matching the last
 * part. The walk yields the host directory or the place it stopped, and the entries carry host
 * paths, DOS names and attributes. Two tests put a FaultyFileSystem between the drive and the
 * host, one to count calls and one to make them fail.
 */
#include "files/dos/dos_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "doubles/faulty_file_system.h"
#include "platform/files/posix_file_system.h"
#include "support/run_error_of.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test::FaultyFileSystem;
using test::runErrorOf;
using test::TempDir;

class DosDriveTest : public testing::Test {
 protected:
  // Keeps only the host paths, in the order lookUp gives them, so a test can check both which
  // names DOS sees and their order. The walk is dropped: a missing directory and a directory
  // without matches both have to be told apart by other means.
  std::vector<std::string> hostPaths(const std::string& path) {
    std::vector<std::string> paths;
    for (const DosEntry& entry : drive.lookUp(normalizePath(path)).entries) {
      paths.push_back(entry.hostPath);
    }
    return paths;
  }

  // The order of these members matters: host is built from the path of dir, and drive from host.
  // Members are destroyed in reverse, so the directory outlives both of its users.
  TempDir dir;
  PosixFileSystem host{dir.path().string()};
  DosDrive drive{host};
};

// The last part need not exist for the walk to succeed. An empty hostDir is the root itself, while
// nullopt means there is no such directory: the name is missing, belongs to a file, or is longer
// than 8.3. LONGNAMEDIR is found neither in full nor cut to its first eight letters.
TEST_F(DosDriveTest, FindsDirectoriesWithoutRegardToCase) {
  dir.makeDirectory("Qx/wOrK");
  dir.write("Qx/DOOR.SYS", "");
  dir.makeDirectory("LONGNAMEDIR");
  EXPECT_EQ(drive.lookUp(normalizePath("c:\\qx\\work\\x")).walk.hostDir, "Qx/wOrK");
  EXPECT_EQ(drive.lookUp(normalizePath("C:\\QX\\X")).walk.hostDir, "Qx");
  EXPECT_EQ(drive.lookUp(normalizePath("C:\\X")).walk.hostDir, "");
  EXPECT_EQ(drive.lookUp(normalizePath("C:\\QX\\NONE\\X")).walk.hostDir, std::nullopt);
  EXPECT_EQ(drive.lookUp(normalizePath("C:\\QX\\DOOR.SYS\\X")).walk.hostDir, std::nullopt);
  EXPECT_EQ(drive.lookUp(normalizePath("C:\\LONGNAMEDIR\\X")).walk.hostDir, std::nullopt);
  EXPECT_EQ(drive.lookUp(normalizePath("C:\\LONGNAME\\X")).walk.hostDir, std::nullopt);
}

// Preparing an absolute path accepts other drive letters, so it is the lookup that has to refuse
// them. The file qx/A is there so that D:\QX\A would be found if the letter were simply ignored.
TEST_F(DosDriveTest, OnlyDriveCExists) {
  dir.write("qx/A", "");
  for (const char* path : {"D:\\QX\\A", "a:\\qx\\a", "Z:\\A"}) {
    EXPECT_EQ(runErrorOf([&] { drive.lookUp(normalizePath(path)); }), err::DEVICE_UNAVAILABLE)
        << path;
  }
}

// Upper case sorts before lower case, so of "QX" and "qx" the first is the DOS entry and the
// second is hidden behind it, for wildcards too. Names longer than 8.3 are never seen.
TEST_F(DosDriveTest, ListsMatchesInByteOrderFirstOfEqualNamesWins) {
  for (const char* name : {"qx/b.dat", "qx/A.DAT", "qx/a.dat", "qx/C.dat", "qx/LONGNAMES.DAT",
                           "qx/X.DATA", "qx/D.TXT", "qx/.DAT"}) {
    dir.write(name, "");
  }
  // From here two directories differ only in case. The walk enters QX alone and does not merge the
  // two, so the files of qx stay out of sight until QX is removed below.
  dir.write("QX/A.DAT", "");
  EXPECT_EQ(hostPaths("C:\\QX\\*.DAT"), (std::vector<std::string>{"QX/A.DAT"}));
  EXPECT_EQ(hostPaths("C:\\qx\\*.*"),
            (std::vector<std::string>{"QX/A.DAT"}));  // "QX" hides the directory "qx"
  fs::remove_all(dir / "QX");
  EXPECT_EQ(hostPaths("C:\\QX\\*.DAT"),
            (std::vector<std::string>{"qx/A.DAT", "qx/C.dat", "qx/b.dat"}));
  // The host holds a file spelled exactly a.dat, yet A.DAT is the answer: the first name in byte
  // order wins even over an exact match.
  EXPECT_EQ(hostPaths("C:\\QX\\a.dat"), std::vector<std::string>{"qx/A.DAT"});
  EXPECT_EQ(hostPaths("C:\\QX\\LONGNAMES.DAT"), std::vector<std::string>{});
  // Of the eight files, A.DAT, C.dat, D.TXT and b.dat remain. The name a.dat is hidden behind
  // A.DAT, and LONGNAMES.DAT, X.DATA and .DAT are not 8.3 names.
  EXPECT_EQ(hostPaths("C:\\QX\\*.*").size(), 4u);
}

TEST_F(DosDriveTest, GivesEachEntryItsDosNameAndAttributes) {
  dir.write("qx/work/callers.log", "");
  dir.write("qx/work/RO.DAT", "");
  dir.makeDirectory("qx/work/sub");
  // A pipe stands for an entry that is neither file nor directory; it shows up with the system
  // attribute and does not count as an ordinary file.
  ASSERT_EQ(mkfifo((dir / "qx/work/PIPE").c_str(), 0666), 0);
  fs::create_symlink("callers.log", dir / "qx/work/link.log");
  fs::create_symlink("nowhere", dir / "qx/work/dangle.log");
  // Taking away the owner's write permission is what makes the entry read-only to DOS.
  fs::permissions(dir / "qx/work/RO.DAT", fs::perms::owner_write, fs::perm_options::remove);

  std::vector<DosEntry> entries = drive.lookUp(normalizePath("c:\\qx\\work\\*.*")).entries;
  // This must stop the test on a mismatch: the loop below runs over entries but indexes expected
  // with the same number, so a sixth entry would read past its end.
  ASSERT_EQ(entries.size(), 5u);  // the dangling link is no entry
  struct Expected {
    const char* hostPath;
    const char* preparedPath;
    HostKind kind;
    unsigned attributes;
    bool ordinary;
  };
  // The rows stand in byte order of the host names, upper case first. A link takes the kind of its
  // target but keeps its own name, and a directory is told by its kind, not by an attribute bit.
  const Expected expected[] = {
      {"qx/work/PIPE", "C:\\QX\\WORK\\PIPE", HostKind::Other, DOS_SYSTEM, false},
      {"qx/work/RO.DAT", "C:\\QX\\WORK\\RO.DAT", HostKind::Regular, DOS_READ_ONLY, true},
      {"qx/work/callers.log", "C:\\QX\\WORK\\CALLERS.LOG", HostKind::Regular, 0, true},
      {"qx/work/link.log", "C:\\QX\\WORK\\LINK.LOG", HostKind::Regular, 0, true},
      {"qx/work/sub", "C:\\QX\\WORK\\SUB", HostKind::Directory, 0, false},
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].hostPath, expected[i].hostPath);
    EXPECT_EQ(entries[i].preparedPath, expected[i].preparedPath);
    EXPECT_EQ(entries[i].kind, expected[i].kind) << expected[i].hostPath;
    EXPECT_EQ(entries[i].attributes, expected[i].attributes) << expected[i].hostPath;
    EXPECT_EQ(entries[i].isOrdinaryFile(), expected[i].ordinary) << expected[i].hostPath;
  }
}

// Only the new name is put in upper case; the directory keeps the spelling found on the host,
// since another spelling could name a different directory. With the root, given as an empty
// string, no separator goes in front of the name.
TEST_F(DosDriveTest, NamesNewFilesInUpperCase) {
  dir.makeDirectory("qx/work");
  PreparedPath path = normalizePath("c:\\qx\\work\\callers.log");
  std::optional<std::string> hostDir = drive.lookUp(path).walk.hostDir;
  ASSERT_TRUE(hostDir);
  EXPECT_EQ(drive.newFileHostPath(*hostDir, path), "qx/work/CALLERS.LOG");
  EXPECT_EQ(drive.newFileHostPath("", normalizePath("new.txt")), "NEW.TXT");
}

// With walkOnce a directory part is walked from the longest prefix walked before, and a prefix
// whose walk stopped stops the paths under it; without, every lookup walks from the root.
TEST_F(DosDriveTest, WalkOnceGoesOnFromTheLongestPrefixWalked) {
  dir.write("qx/work/B", "");
  struct Step {
    const char* path;
    std::optional<std::string> hostDir;
    int listings;    // directories listed, the lookup's own last one among them
    int attributes;  // entries looked at
  };
  // The steps build on each other and must run in this order. The first lists the root and qx and
  // looks at qx. The third lists only qx/work, already walked by the second. The fourth lists qx
  // in vain for NONE, and the last two then need no call at all.
  const Step steps[] = {
      {"C:\\QX\\A", "qx", 2, 1},
      {"C:\\QX\\WORK\\B", "qx/work", 2, 2},  // qx listed for WORK; B looked at
      {"C:\\QX\\WORK\\C", "qx/work", 1, 0},
      {"C:\\QX\\NONE\\SUB\\X", std::nullopt, 1, 0},
      {"C:\\QX\\NONE\\X", std::nullopt, 0, 0},
      {"C:\\QX\\NONE\\SUB\\OTHER\\X", std::nullopt, 0, 0},
  };
  FaultyFileSystem counted(host);
  DosDrive once(counted);
  once.walkOnce();
  using Call = FaultyFileSystem::Call;
  for (const Step& step : steps) {
    // Clears the counts of the calls only. What the drive remembers of its walks stays, and that
    // is what each next step relies on.
    counted.reset();
    const DosLookup found = once.lookUp(normalizePath(step.path));
    EXPECT_EQ(found.walk.hostDir, step.hostDir) << step.path;
    // The place of the stop is the first part not found, under the host spelling of its parent,
    // even when more parts follow it.
    EXPECT_EQ(found.walk.stoppedAt, step.hostDir ? "" : "qx/NONE") << step.path;
    EXPECT_EQ(counted.calls(Call::ListDirectory), step.listings) << step.path;
    EXPECT_EQ(counted.calls(Call::Attributes), step.attributes) << step.path;
  }
  DosDrive every(counted);
  counted.reset();
  EXPECT_EQ(every.lookUp(normalizePath("C:\\QX\\A")).walk.hostDir, "qx");
  EXPECT_EQ(every.lookUp(normalizePath("C:\\QX\\WORK\\B")).walk.hostDir, "qx/work");
  // Without walkOnce the first path costs two listings, the root and qx, and the second three, the
  // root, qx and qx/work. A remembering drive would need four.
  EXPECT_EQ(counted.calls(Call::ListDirectory), 5);
}

TEST_F(DosDriveTest, HostFailuresWhileLookingAreTheCallersErrors) {
  dir.write("qx/work/A", "");
  FaultyFileSystem faulty(host);
  DosDrive faultyDrive(faulty);
  struct Case {
    FaultyFileSystem::Call call;
    int code;
    FileOperation operation;
    int number;
  };
  using Call = FaultyFileSystem::Call;
  // The error number depends on the operation as well as on the host's code: EACCES is a file not
  // found to a search, but an access error to an open for append.
  const Case cases[] = {
      {Call::ListDirectory, EACCES, FileOperation::Search, err::FILE_NOT_FOUND},
      {Call::ListDirectory, EACCES, FileOperation::OpenAppend, err::PATH_FILE_ACCESS_ERROR},
      {Call::ListDirectory, EIO, FileOperation::OpenInput, err::DEVICE_IO_ERROR},
      {Call::Attributes, ENOMEDIUM, FileOperation::Search, err::DISK_NOT_READY},
  };
  for (const Case& c : cases) {
    faulty.reset();
    // This lookup lists the root, qx and qx/work, and looks at qx, work and A, so a second call of
    // either kind takes place while the directories are still being walked.
    faulty.failCall(c.call, 2, c.code);
    EXPECT_EQ(
        runErrorOf([&] { faultyDrive.lookUp(normalizePath("C:\\QX\\WORK\\A"), c.operation); }),
        c.number)
        << c.code;
  }
}

}  // namespace
}  // namespace vantrel
