/*
 * Checks which files a deletion by DOS path removes from the host, and which error number it
 * raises when it refuses. Each test lays out real files in a temporary directory, runs deleteFile
 * through deleteError, which turns a raised RunError into its number, and then looks at the
 * directory itself, so a right number with a wrong removal is still caught. Matches are taken in
 * byte order and the first failure ends the deletion: what came before is gone, what comes after
 * stays. A recording double stands in for the open channels, and host errors are injected by a
 * faulty layer over the same files.
 */
#include "files/dos/file_deletion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "doubles/faulty_file_system.h"
#include "doubles/recording_open_paths.h"
#include "platform/files/posix_file_system.h"
#include "support/run_error_of.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test::FaultyFileSystem;
using test::RecordingOpenPaths;
using test::runErrorOf;
using test::TempDir;

// Built anew for each test, so files and recorded paths never pass between tests. Within one test
// they do add up over the calls. host needs dir and drive needs host, so the members keep this
// order.
class DeleteFileTest : public testing::Test {
 protected:
  // The RunError number deleteFile raises for `path`; 0 on success.
  int deleteError(const std::string& path, HostFileSystem* through = nullptr) {
    return runErrorOf([&] {
      if (through == nullptr) {
        deleteFile(drive, openPaths, path);
      } else {
        // This drive lives for the one call and shares openPaths with the usual one, so a faulty
        // layer over host meets the same files and the same open paths.
        DosDrive other(*through);
        deleteFile(other, openPaths, path);
      }
    });
  }
  void makeReadOnly(const char* relative) {
    fs::permissions(dir / relative, fs::perms::owner_write | fs::perms::group_write,
                    fs::perm_options::remove);
  }
  // Sets user.DOSATTRIB; false when the file system keeps no user attributes.
  bool setDosAttributes(const char* relative, const std::string& value) {
    std::string path = (dir / relative).string();
    // The length takes in the terminating null, so 0x1 is stored as four bytes; the attribute has
    // to be understood in this form too.
    return setxattr(path.c_str(), "user.DOSATTRIB", value.c_str(), value.size() + 1, 0) == 0;
  }

  TempDir dir;
  PosixFileSystem host{dir.path().string()};
  DosDrive drive{host};
  RecordingOpenPaths openPaths;
};

TEST_F(DeleteFileTest, DeletesWithoutRegardToCase) {
  dir.write("Qx/qxdoors.dat", "");
  dir.write("Qx/Work/qxWhoson.Dat", "");
  dir.write("Qx/KEEP.DAT", "");
  EXPECT_EQ(deleteError("c:\\qx\\qxdoors.dat"), 0);
  EXPECT_FALSE(dir.exists("Qx/qxdoors.dat"));
  EXPECT_EQ(deleteError("C:\\QX\\WORK\\QXWHOSON.DAT"), 0);
  EXPECT_FALSE(dir.exists("Qx/Work/qxWhoson.Dat"));
  EXPECT_TRUE(dir.exists("Qx/KEEP.DAT"));
  // Each match is asked about once, by its full DOS path in capitals whatever the host's spelling;
  // KEEP.DAT is never asked about.
  EXPECT_EQ(openPaths.asked,
            (std::vector<std::string>{"C:\\QX\\QXDOORS.DAT", "C:\\QX\\WORK\\QXWHOSON.DAT"}));
}

// "QX" sorts before "qx": it is the one DOS sees, and the other waits behind it.
TEST_F(DeleteFileTest, OfNamesDifferingInCaseTheFirstInByteOrderIsSeen) {
  dir.write("QX/DOOR.SYS", "");
  dir.write("qx/DOOR.SYS", "");
  dir.write("qx/QXMAIN.DAT", "");
  dir.write("QXFILE.DAT", "");
  dir.write("qxfile.dat", "");
  EXPECT_EQ(deleteError("c:\\qx\\door.sys"), 0);
  EXPECT_FALSE(dir.exists("QX/DOOR.SYS"));
  EXPECT_TRUE(dir.exists("qx/DOOR.SYS"));
  EXPECT_EQ(deleteError("c:\\qx\\qxmain.dat"), err::FILE_NOT_FOUND);  // only in the hidden one
  // Both files have the DOS name QXFILE.DAT, and the pattern matches that name once, so this call
  // removes the first and the next call the one that has now come into view.
  EXPECT_EQ(deleteError("C:\\*.DAT"), 0);
  EXPECT_FALSE(dir.exists("QXFILE.DAT"));
  EXPECT_TRUE(dir.exists("qxfile.dat"));
  EXPECT_EQ(deleteError("C:\\*.DAT"), 0);
  EXPECT_FALSE(dir.exists("qxfile.dat"));
}

TEST_F(DeleteFileTest, HostNamesLongerThanEightDotThreeAreInvisible) {
  dir.write("qx/LONGNAMES.DAT", "");
  dir.write("qx/QXMESS.DATA", "");
  dir.write("qx/two.dots.dat", "");
  dir.write("qx/with space.dat", "");
  dir.write("qxlongdir/DOOR.SYS", "");
  // These names are not found rather than bad. The last path cuts the directory name to eight
  // characters, to show that a long name cannot be reached by a shortened form either.
  for (const char* path :
       {"C:\\QX\\LONGNAMES.DAT", "C:\\QX\\QXMESS.DATA", "C:\\QX\\*.*", "C:\\QX\\*.DAT",
        "C:\\QX\\????????.???", "C:\\QXLONGDIR\\DOOR.SYS", "C:\\QXLONGDI\\DOOR.SYS"}) {
    EXPECT_EQ(deleteError(path), err::FILE_NOT_FOUND) << path;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "qx"), fs::directory_iterator()), 4);
  EXPECT_TRUE(dir.exists("qxlongdir/DOOR.SYS"));
}

// In byte order: A, B (read-only), C. A goes, B stops the deletion, C is never reached.
TEST_F(DeleteFileTest, WildcardStopsAtAReadOnlyMatch) {
  for (const char* name : {"qx/A.DAT", "qx/B.DAT", "qx/C.DAT", "qx/D.TXT", "qx/work/E.DAT"}) {
    dir.write(name, "");
  }
  makeReadOnly("qx/B.DAT");
  EXPECT_EQ(deleteError("c:\\qx\\*.dat"), err::PATH_FILE_ACCESS_ERROR);
  EXPECT_FALSE(dir.exists("qx/A.DAT"));
  EXPECT_TRUE(dir.exists("qx/B.DAT"));
  EXPECT_TRUE(dir.exists("qx/C.DAT"));
  EXPECT_TRUE(dir.exists("qx/D.TXT"));
  EXPECT_TRUE(dir.exists("qx/work/E.DAT"));
  fs::permissions(dir / "qx/B.DAT", fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(deleteError("c:\\qx\\*.dat"), 0);
  EXPECT_TRUE(dir.exists("qx/D.TXT"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "qx"), fs::directory_iterator()), 2);
}

// The owner (and root) may remove a read-only file on the host; deletion refuses it itself.
TEST_F(DeleteFileTest, ReadOnlyByModeBitStays) {
  dir.write("qx/QXMAIN.DAT", "keep");
  makeReadOnly("qx/QXMAIN.DAT");
  EXPECT_EQ(deleteError("C:\\QX\\QXMAIN.DAT"), err::PATH_FILE_ACCESS_ERROR);
  EXPECT_EQ(dir.read("qx/QXMAIN.DAT"), "keep");
}

TEST_F(DeleteFileTest, DosAttributesDecideReadOnlyHiddenAndSystem) {
  struct Case {
    const char* value;
    int error;  // what deleting the file gives; the file stays unless it is 0
  };
  // The value is a set of bits: 0x23 is 0x20, 0x02 and 0x01 together, and hidden decides before
  // read-only, giving file not found and not an access error.
  const Case cases[] = {
      {"0x20", 0},  // archive: does not matter
      {"0x0", 0},
      {"0x1", err::PATH_FILE_ACCESS_ERROR},  // read-only
      {"0x21", err::PATH_FILE_ACCESS_ERROR},
      {"0x2", err::FILE_NOT_FOUND},   // hidden: not matched
      {"0x4", err::FILE_NOT_FOUND},   // system: not matched
      {"0x23", err::FILE_NOT_FOUND},  // hidden and read-only: not matched at all
      {"junk", 0},                    // not understood: nothing recorded
  };
  for (const Case& c : cases) {
    dir.write("qx/DOOR.SYS", "");
    if (!setDosAttributes("qx/DOOR.SYS", c.value)) {
      GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
    }
    EXPECT_EQ(deleteError("c:\\qx\\door.sys"), c.error) << c.value;
    EXPECT_EQ(dir.exists("qx/DOOR.SYS"), c.error != 0) << c.value;
    // A file that stayed is removed by the test, so the next round writes a new one that carries
    // no attribute of this round.
    if (dir.exists("qx/DOOR.SYS")) fs::remove(dir / "qx/DOOR.SYS");
  }
}

TEST_F(DeleteFileTest, WildcardPassesOverHiddenSystemAndDirectories) {
  for (const char* name : {"qx/A.DAT", "qx/H.DAT", "qx/S.DAT", "qx/Z.DAT"}) dir.write(name, "");
  dir.makeDirectory("qx/D.DAT");
  ASSERT_EQ(mkfifo((dir / "qx/P.DAT").c_str(), 0666), 0);
  // If either attribute cannot be set, xattrs is false and both files are taken away below; the
  // checks on H.DAT and S.DAT then expect them gone, and the rest of the test still runs.
  bool xattrs = setDosAttributes("qx/H.DAT", "0x2") && setDosAttributes("qx/S.DAT", "0x4");
  if (!xattrs) {  // without user attributes there is no hidden or system file to pass over
    fs::remove(dir / "qx/H.DAT");
    fs::remove(dir / "qx/S.DAT");
  }
  EXPECT_EQ(deleteError("C:\\QX\\*.DAT"), 0);
  EXPECT_FALSE(dir.exists("qx/A.DAT"));
  EXPECT_FALSE(dir.exists("qx/Z.DAT"));
  EXPECT_TRUE(dir.exists("qx/D.DAT"));
  EXPECT_TRUE(dir.exists("qx/P.DAT"));
  EXPECT_EQ(dir.exists("qx/H.DAT"), xattrs);
  EXPECT_EQ(dir.exists("qx/S.DAT"), xattrs);
  // Only they are left: nothing matches.
  EXPECT_EQ(deleteError("C:\\QX\\*.DAT"), err::FILE_NOT_FOUND);
}

TEST_F(DeleteFileTest, ADirectoryOrAFifoOfThatNameIsNotFound) {
  dir.makeDirectory("qx/DOOR.SYS");
  ASSERT_EQ(mkfifo((dir / "qx/QXMAIN.DAT").c_str(), 0666), 0);
  EXPECT_EQ(deleteError("C:\\QX\\DOOR.SYS"), err::FILE_NOT_FOUND);
  EXPECT_EQ(deleteError("C:\\QX\\QXMAIN.DAT"), err::FILE_NOT_FOUND);
  EXPECT_EQ(deleteError("C:\\QX"), err::FILE_NOT_FOUND);
  EXPECT_TRUE(dir.exists("qx/DOOR.SYS"));
  EXPECT_TRUE(dir.exists("qx/QXMAIN.DAT"));
}

TEST_F(DeleteFileTest, DotPartsAreResolvedOnThePath) {
  dir.write("qx/DOOR.SYS", "");
  dir.write("qx/work/DOOR.SYS", "");
  dir.write("DOOR.SYS", "");
  // WORK\.. cancels out, leaving C:\QX\DOOR.SYS. Files of the same name lie in work and in the
  // root, so a path resolved wrongly would remove one of those.
  EXPECT_EQ(deleteError("C:\\QX\\WORK\\..\\DOOR.SYS"), 0);
  EXPECT_FALSE(dir.exists("qx/DOOR.SYS"));
  dir.write("qx/DOOR.SYS", "");
  EXPECT_EQ(deleteError("C:\\QX\\.\\DOOR.SYS"), 0);
  EXPECT_FALSE(dir.exists("qx/DOOR.SYS"));
  // Going above the root is a bad name, not a stop at the root; otherwise the DOOR.SYS lying there
  // would go.
  EXPECT_EQ(deleteError("C:\\..\\DOOR.SYS"), err::BAD_FILE_NAME);
  EXPECT_EQ(deleteError("C:\\QX\\..\\..\\DOOR.SYS"), err::BAD_FILE_NAME);
  EXPECT_TRUE(dir.exists("qx/work/DOOR.SYS"));
  EXPECT_TRUE(dir.exists("DOOR.SYS"));
}

TEST_F(DeleteFileTest, BadNamesDeleteNothing) {
  dir.write("qx/DOOR.SYS", "");
  // In turn: two characters that are not allowed, a colon past the drive, a second dot, a wildcard
  // in a directory part, and an empty part.
  for (const char* path : {"C:\\QX\\DOOR+.SYS", "C:\\QX\\DOOR.SYS;", "C:\\QX\\C:DOOR.SYS",
                           "C:\\QX\\DOOR.S.YS", "C:\\Q*\\DOOR.SYS", "C:\\QX\\\\DOOR.SYS"}) {
    EXPECT_EQ(deleteError(path), err::BAD_FILE_NAME) << path;
  }
  EXPECT_EQ(deleteError("D:DOOR.SYS"), err::DEVICE_UNAVAILABLE);
  EXPECT_EQ(deleteError("D:\\QX\\DOOR.SYS"), err::DEVICE_UNAVAILABLE);
  EXPECT_TRUE(dir.exists("qx/DOOR.SYS"));
}

TEST_F(DeleteFileTest, MissingFileOrDirectoryIsFileNotFound) {
  dir.write("qx/DOOR.SYS", "");
  for (const char* path :
       {"C:\\QX\\QXDOORS.DAT", "C:\\QX\\WORK\\QXWHOSON.DAT", "C:\\NONE\\WORK\\A.DAT",
        "C:\\QX\\DOOR.SYS\\A", "C:\\QX\\", "C:\\", "C:\\QX\\*.DAT", "C:\\QX\\WORK\\*.*"}) {
    EXPECT_EQ(deleteError(path), err::FILE_NOT_FOUND) << path;
  }
  EXPECT_TRUE(dir.exists("qx/DOOR.SYS"));
}

TEST_F(DeleteFileTest, ALinkIsDeletedNotItsTarget) {
  dir.write("target/REAL.DAT", "kept");
  dir.write("target/RO.DAT", "kept");
  dir.write("realwork/QXWHOSON.DAT", "");
  makeReadOnly("target/RO.DAT");
  dir.makeDirectory("qx");
  // The targets are relative to the directory holding the link, hence the leading dots. Creating a
  // link does not check its target, so DANGLE.DAT can point to a file that is not there.
  fs::create_symlink("../target/REAL.DAT", dir / "qx/LINK.DAT");
  fs::create_symlink("../target/RO.DAT", dir / "qx/ROLINK.DAT");
  fs::create_symlink("../target/GONE.DAT", dir / "qx/DANGLE.DAT");
  fs::create_symlink("../realwork", dir / "qx/work");

  EXPECT_EQ(deleteError("C:\\QX\\LINK.DAT"), 0);
  EXPECT_FALSE(dir.exists("qx/LINK.DAT"));
  EXPECT_EQ(dir.read("target/REAL.DAT"), "kept");
  // A link is what it points to: read-only, missing, a directory.
  EXPECT_EQ(deleteError("C:\\QX\\ROLINK.DAT"), err::PATH_FILE_ACCESS_ERROR);
  EXPECT_TRUE(dir.exists("qx/ROLINK.DAT"));
  EXPECT_EQ(deleteError("C:\\QX\\DANGLE.DAT"), err::FILE_NOT_FOUND);
  // This needs exists to look at the link itself, since following it would lead to nothing.
  EXPECT_TRUE(dir.exists("qx/DANGLE.DAT"));
  EXPECT_EQ(deleteError("C:\\QX\\WORK\\QXWHOSON.DAT"), 0);
  EXPECT_FALSE(dir.exists("realwork/QXWHOSON.DAT"));
}

TEST_F(DeleteFileTest, AnOpenMatchStaysAndStopsTheDeletion) {
  for (const char* name : {"qx/a.dat", "qx/b.dat", "qx/c.dat"}) dir.write(name, "");
  openPaths.open.insert("C:\\QX\\B.DAT");
  // There is no work directory here, so the dot parts must cancel out without being looked up on
  // the host. The open path is registered in its resolved form and is still recognised.
  EXPECT_EQ(deleteError("c:\\qx\\work\\..\\*.dat"), err::FILE_ALREADY_OPEN);
  EXPECT_EQ(openPaths.asked, (std::vector<std::string>{"C:\\QX\\A.DAT", "C:\\QX\\B.DAT"}));
  EXPECT_FALSE(dir.exists("qx/a.dat"));
  EXPECT_TRUE(dir.exists("qx/b.dat"));
  EXPECT_TRUE(dir.exists("qx/c.dat"));
  openPaths.open.clear();
  EXPECT_EQ(deleteError("c:\\qx\\b.dat"), 0);
  EXPECT_FALSE(dir.exists("qx/b.dat"));
}

TEST_F(DeleteFileTest, HostFailuresOfTheRemovalAreMapped) {
  struct Case {
    int code;
    int error;
  };
  const Case cases[] = {
      {EACCES, err::PATH_FILE_ACCESS_ERROR},  // a directory we may not write
      {EPERM, err::PATH_FILE_ACCESS_ERROR},   // an immutable file
      {EROFS, err::PERMISSION_DENIED},        // write-protected
      {EBUSY, err::PERMISSION_DENIED},       {EIO, err::DEVICE_IO_ERROR},
      {ENOMEDIUM, err::DISK_NOT_READY},      {ENXIO, err::DEVICE_UNAVAILABLE},
      {ENOENT, err::FILE_NOT_FOUND},  // gone since it was found
      {EISDIR, err::FILE_NOT_FOUND},  // anything else
  };
  for (const Case& c : cases) {
    for (const char* name : {"qx/A.DAT", "qx/B.DAT", "qx/C.DAT"}) dir.write(name, "");
    FaultyFileSystem faulty(host);
    // The second removal fails: A.DAT is really removed first, B.DAT meets the error and C.DAT is
    // not tried, which the call count of 2 confirms.
    faulty.failCall(FaultyFileSystem::Call::RemoveFile, 2, c.code);
    EXPECT_EQ(deleteError("C:\\QX\\*.DAT", &faulty), c.error) << c.code;
    EXPECT_EQ(faulty.calls(FaultyFileSystem::Call::RemoveFile), 2) << c.code;
    EXPECT_FALSE(dir.exists("qx/A.DAT")) << c.code;
    EXPECT_TRUE(dir.exists("qx/B.DAT")) << c.code;
    EXPECT_TRUE(dir.exists("qx/C.DAT")) << c.code;
  }
}

TEST_F(DeleteFileTest, ADriveNotReadyDeletesNothing) {
  dir.write("qx/A.DAT", "");
  FaultyFileSystem faulty(host);
  // Every listing from the first on fails, so trying again would not help. The number must be that
  // of the drive, not that of a missing file.
  faulty.failFrom(FaultyFileSystem::Call::ListDirectory, 1, ENOMEDIUM);
  EXPECT_EQ(deleteError("C:\\QX\\A.DAT", &faulty), err::DISK_NOT_READY);
  EXPECT_EQ(faulty.calls(FaultyFileSystem::Call::RemoveFile), 0);
  EXPECT_TRUE(dir.exists("qx/A.DAT"));
}

}  // namespace
}  // namespace vantrel
