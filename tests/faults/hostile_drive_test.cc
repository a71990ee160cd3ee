// Whole runs over drives that hold the wrong kind of thing where a file is expected: FIFOs,
// directories, sockets, symbolic link loops, a file where the board's directory should be,
// names that differ only in case, a log's directory that is read-only. Each run ends with a true
// report on every row, never hangs or crashes, and loses no data.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cleanup/cleanup.h"
#include "doubles/recording_console.h"
#include "faults/merge_drive.h"
#include "faults/run_reports.h"
#include "platform/files/posix_file_system.h"
#include "support/non_regular_entries.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using test::TempDir;

// Runs the cleanup program in process against a table of deliberately awkward drives. A row's lay
// function alters a fresh temporary drive that already holds a caller list and a log. The run then
// goes through the host file system, the DOS drive and the text files, with a recording console
// collecting its output. The common checks on open paths, reports and the consumed list come
// first, and the row's own check then looks at what is left on the host disk. Rows share no drive,
// so their order does not matter.
const std::string TMP = "qx/CALLERS.TMP";
const std::string LOG = "qx/work/CALLERS.LOG";
const std::string LIST = "ALPHA, BETA\r\n";
const std::string OLD_LOG = "old caller\r\n";
// The list's comma ends an item and the space after it is dropped, so "ALPHA, BETA" becomes the
// two lines ALPHA and BETA between the old text and the trailer. This must stay below OLD_LOG,
// because these strings are initialized from top to bottom.
const std::string MERGED_LOG = OLD_LOG + "ALPHA\r\nBETA\r\n" + test::TRAILER_LINES;

// Opening a FIFO for reading normally blocks until a writer comes, and no row supplies one, so a
// run that opened it that way would hang.
void makeFifo(const TempDir& dir, const std::string& path) {
  ASSERT_EQ(mkfifo((dir / path).c_str(), 0644), 0) << path;
}
void makeLoop(const TempDir& dir, const std::string& path) {
  ASSERT_EQ(symlink(std::filesystem::path(path).filename().c_str(), (dir / path).c_str()), 0);
}
void makeLink(const TempDir& dir, const std::string& path, const std::string& target) {
  ASSERT_EQ(symlink(target.c_str(), (dir / path).c_str()), 0);
}
// Uses lstat so that a link is reported as a link; stat would fail on a loop. A missing path gives
// 0, which matches none of the kinds the rows expect.
mode_t kindAt(const TempDir& dir, const std::string& path) {
  struct stat info {};
  return lstat((dir / path).c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// One table row, filled by position, so the order of the fields matters. The same name labels
// failures and goes to the report check.
struct HostileDrive {
  const char* name;
  // Changes the drive, which holds callers.tmp (LIST) and callers.log (OLD_LOG) in c:\qx and
  // c:\qx\work; replaced paths are removed first.
  std::function<void(const TempDir&)> lay;
  std::vector<std::string> staleFiles;  // stale files the run should find and remove
  bool merged;                          // row 7 red, callers.tmp consumed
  std::function<void(const TempDir&)> check;
};

// Removes the entry only; the caller puts something else there or leaves the gap. It takes a file
// or an empty directory, and a path that is already missing is no error.
void replaced(const TempDir& dir, const std::string& path) {
  std::filesystem::remove(dir / path);
}

std::vector<HostileDrive> hostileDrives() {
  // Compares the log alone, so rows that use it check the entry at callers.tmp themselves. They
  // capture it by copy because their functions outlive this call.
  auto listAndLogKept = [](const TempDir& dir) { EXPECT_EQ(dir.read(LOG), OLD_LOG); };
  return {
      {"callers.tmp is a FIFO",
       [](const TempDir& dir) { replaced(dir, TMP), makeFifo(dir, TMP); },
       {},
       false,
       [=](const TempDir& dir) {
         EXPECT_EQ(kindAt(dir, TMP), S_IFIFO);
         listAndLogKept(dir);
       }},
      {"callers.tmp is a directory",
       [](const TempDir& dir) {
         replaced(dir, TMP);
         dir.write(TMP + "/INSIDE.TXT", "x");
       },
       {},
       false,
       [=](const TempDir& dir) {
         EXPECT_EQ(dir.read(TMP + "/INSIDE.TXT"), "x");
         listAndLogKept(dir);
       }},
      {"callers.tmp is a socket",
       [](const TempDir& dir) { replaced(dir, TMP), test::makeSocket(dir / TMP); },
       {},
       false,
       [=](const TempDir& dir) {
         EXPECT_EQ(kindAt(dir, TMP), S_IFSOCK);
         listAndLogKept(dir);
       }},
      {"callers.tmp is a symbolic link loop",
       [](const TempDir& dir) { replaced(dir, TMP), makeLoop(dir, TMP); },
       {},
       false,
       [=](const TempDir& dir) {
         EXPECT_EQ(kindAt(dir, TMP), S_IFLNK);
         listAndLogKept(dir);
       }},
      {"callers.tmp links to a list elsewhere: the list is read, only the link removed",
       [](const TempDir& dir) {
         replaced(dir, TMP);
         dir.write("elsewhere/LIST.TXT", LIST);
         // A relative target starts from the link's directory: from qx, ../elsewhere/LIST.TXT is
         // elsewhere/LIST.TXT on the drive.
         makeLink(dir, TMP, "../elsewhere/LIST.TXT");
       },
       {},
       true,
       [](const TempDir& dir) {
         EXPECT_EQ(dir.read(LOG), MERGED_LOG);
         EXPECT_EQ(dir.read("elsewhere/LIST.TXT"), LIST);
       }},
      {"stale files as a FIFO, a directory, a socket, a loop, and a link to a file",
       [](const TempDir& dir) {
         makeFifo(dir, "qx/QXDOORS.DAT");
         dir.makeDirectory("qx/QXMAIN.DAT");
         test::makeSocket(dir / "qx/QXMESS.DAT");
         makeLoop(dir, "qx/QXFILE.DAT");
         dir.write("elsewhere/DOOR.TXT", "door");
         // Of the five entries laid here, only this one leads to a regular file, so it is the only
         // one expected in the stale list.
         makeLink(dir, "qx/DOOR.SYS", "../elsewhere/DOOR.TXT");
       },
       {"qx/DOOR.SYS"},
       true,
       [](const TempDir& dir) {
         EXPECT_EQ(kindAt(dir, "qx/QXDOORS.DAT"), S_IFIFO);
         EXPECT_EQ(kindAt(dir, "qx/QXMAIN.DAT"), S_IFDIR);
         EXPECT_EQ(kindAt(dir, "qx/QXMESS.DAT"), S_IFSOCK);
         EXPECT_EQ(kindAt(dir, "qx/QXFILE.DAT"), S_IFLNK);
         // Removing DOOR.SYS must take away the link and leave the file it points to.
         EXPECT_EQ(dir.read("elsewhere/DOOR.TXT"), "door");
         EXPECT_EQ(dir.read(LOG), MERGED_LOG);
       }},
      {"callers.log is a directory",
       [](const TempDir& dir) {
         replaced(dir, LOG);
         dir.makeDirectory(LOG);
       },
       {},
       false,
       [](const TempDir& dir) {
         EXPECT_EQ(kindAt(dir, LOG), S_IFDIR);
         // With no usable log to append to, the list is the only copy of the callers and must stay
         // unchanged.
         EXPECT_EQ(dir.read(TMP), LIST);
       }},
      {"callers.log is a FIFO",
       [](const TempDir& dir) { replaced(dir, LOG), makeFifo(dir, LOG); },
       {},
       false,
       [](const TempDir& dir) {
         EXPECT_EQ(kindAt(dir, LOG), S_IFIFO);
         EXPECT_EQ(dir.read(TMP), LIST);
       }},
      {"callers.log is a symbolic link loop",
       [](const TempDir& dir) { replaced(dir, LOG), makeLoop(dir, LOG); },
       {},
       false,
       [](const TempDir& dir) {
         EXPECT_EQ(kindAt(dir, LOG), S_IFLNK);
         EXPECT_EQ(dir.read(TMP), LIST);
       }},
      {"qx is a file",
       [](const TempDir& dir) {
         // The directory still holds the list and the log, so a plain remove would fail on it.
         std::filesystem::remove_all(dir / "qx");
         dir.write("qx", "not a directory");
       },
       {},
       false,
       [](const TempDir& dir) { EXPECT_EQ(dir.read("qx"), "not a directory"); }},
      {"names that differ only in case: the upper-case one is the file DOS sees",
       [](const TempDir& dir) {
         // These lower-case names need a case-sensitive host file system; elsewhere they would
         // overwrite the files already laid.
         dir.write("qx/callers.tmp", "lower\r\n");
         dir.write("qx/work/callers.log", "other log\r\n");
         dir.write("qx/QXDOORS.DAT", "stale");
         dir.write("qx/qxdoors.dat", "stale too");
       },
       {"qx/QXDOORS.DAT"},
       true,
       [](const TempDir& dir) {
         EXPECT_EQ(dir.read(LOG), MERGED_LOG);
         EXPECT_EQ(dir.read("qx/callers.tmp"), "lower\r\n");
         EXPECT_EQ(dir.read("qx/work/callers.log"), "other log\r\n");
         EXPECT_EQ(dir.read("qx/qxdoors.dat"), "stale too");
       }},
      {"callers.tmp and callers.log are both missing, the directories there",
       [](const TempDir& dir) { replaced(dir, TMP), replaced(dir, LOG); },
       {},
       false,
       [](const TempDir& dir) { EXPECT_EQ(dir.read(LOG), ""); }},
      {"the log's directory is read-only: the list waits",
       [](const TempDir& dir) {
         // The log has to go first: a read-only directory stops new entries from being created but
         // not an existing file from being appended to.
         replaced(dir, LOG);
         std::filesystem::permissions(dir / "qx/work", std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_exec);
       },
       {},
       geteuid() == 0,  // root may create the log all the same
       [](const TempDir& dir) {
         // Root ignores the directory's permissions, so its run merges and the list is gone, which
         // the common check covers.
         if (geteuid() != 0) {
           EXPECT_EQ(dir.read(TMP), LIST);
         }
       }},
  };
}

TEST(HostileDriveTest, EachDriveEndsInTheRightReportWithNothingLost) {
  for (const HostileDrive& drive : hostileDrives()) {
    SCOPED_TRACE(drive.name);
    TempDir dir;
    dir.write(TMP, LIST);
    dir.write(LOG, OLD_LOG);
    drive.lay(dir);
    // An ASSERT inside a helper leaves only that helper, so without this the run would start on a
    // half-prepared drive. It ends the whole test, not just the row.
    if (testing::Test::HasFatalFailure()) return;
    PosixFileSystem disk(dir.path().string());
    DosDrive dosDrive(disk);
    TextFiles files(dosDrive);
    test::RecordingConsole console;
    // The run object is a temporary, destroyed before the next line, so the two checks below see
    // what stays open after it is gone.
    EXPECT_NO_THROW(CleanupRun(console, dosDrive, files).run());
    EXPECT_FALSE(files.isPathOpen("C:\\QX\\WORK\\CALLERS.LOG"));
    EXPECT_FALSE(files.isPathOpen("C:\\QX\\CALLERS.TMP"));
    test::expectReports(console, dir, drive.staleFiles, drive.merged, drive.name);
    if (drive.merged) {
      // Looks at the host's upper-case name, so the lower-case callers.tmp of the case row does
      // not count as a leftover.
      EXPECT_FALSE(dir.exists(TMP));
    }
    drive.check(dir);
  }
}

}  // namespace
}  // namespace vantrel
