// Whole runs over drives that hold the wrong kind of thing where a file is expected: FIFOs,
// directories, sockets, symbolic link loops, a file where the board's directory should be,
// names that differ only in case, a sparse log beyond 4 GiB, a caller list of one 100 MB line.
// Each run ends with a true report on every row, never hangs or crashes, and loses no data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cleanup/cleanup.h"
#include "doubles/recording_console.h"
#include "faults/child_process.h"
#include "faults/merge_drive.h"
#include "faults/run_reports.h"
#include "platform/files/posix_file_system.h"
#include "support/non_regular_entries.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using test::TempDir;

const std::string TMP = "qx/CALLERS.TMP";
const std::string LOG = "qx/work/CALLERS.LOG";
const std::string LIST = "ALPHA, BETA\r\n";
const std::string OLD_LOG = "old caller\r\n";
const std::string MERGED_LOG = OLD_LOG + "ALPHA\r\nBETA\r\n" + test::TRAILER_LINES;

void makeFifo(const TempDir& dir, const std::string& path) {
  ASSERT_EQ(mkfifo((dir / path).c_str(), 0644), 0) << path;
}
void makeLoop(const TempDir& dir, const std::string& path) {
  ASSERT_EQ(symlink(std::filesystem::path(path).filename().c_str(), (dir / path).c_str()), 0);
}
void makeLink(const TempDir& dir, const std::string& path, const std::string& target) {
  ASSERT_EQ(symlink(target.c_str(), (dir / path).c_str()), 0);
}
mode_t kindAt(const TempDir& dir, const std::string& path) {
  struct stat info {};
  return lstat((dir / path).c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

struct HostileDrive {
  const char* name;
  // Changes the drive, which holds callers.tmp (LIST) and callers.log (OLD_LOG) in c:\qx and
  // c:\qx\work; replaced paths are removed first.
  std::function<void(const TempDir&)> lay;
  std::vector<std::string> staleFiles;  // stale files the run should find and remove
  bool merged;                          // row 7 red, callers.tmp consumed
  std::function<void(const TempDir&)> check;
};

void replaced(const TempDir& dir, const std::string& path) {
  std::filesystem::remove(dir / path);
}

std::vector<HostileDrive> hostileDrives() {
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
         makeLink(dir, "qx/DOOR.SYS", "../elsewhere/DOOR.TXT");
       },
       {"qx/DOOR.SYS"},
       true,
       [](const TempDir& dir) {
         EXPECT_EQ(kindAt(dir, "qx/QXDOORS.DAT"), S_IFIFO);
         EXPECT_EQ(kindAt(dir, "qx/QXMAIN.DAT"), S_IFDIR);
         EXPECT_EQ(kindAt(dir, "qx/QXMESS.DAT"), S_IFSOCK);
         EXPECT_EQ(kindAt(dir, "qx/QXFILE.DAT"), S_IFLNK);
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
         std::filesystem::remove_all(dir / "qx");
         dir.write("qx", "not a directory");
       },
       {},
       false,
       [](const TempDir& dir) { EXPECT_EQ(dir.read("qx"), "not a directory"); }},
      {"names that differ only in case: the upper-case one is the file DOS sees",
       [](const TempDir& dir) {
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
         replaced(dir, LOG);
         std::filesystem::permissions(dir / "qx/work", std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_exec);
       },
       {},
       geteuid() == 0,  // root may create the log all the same
       [](const TempDir& dir) {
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
    if (testing::Test::HasFatalFailure()) return;
    PosixFileSystem disk(dir.path().string());
    DosDrive dosDrive(disk);
    TextFiles files(dosDrive);
    test::RecordingConsole console;
    EXPECT_NO_THROW(CleanupRun(console, dosDrive, files).run());
    EXPECT_FALSE(files.isPathOpen("C:\\QX\\WORK\\CALLERS.LOG"));
    EXPECT_FALSE(files.isPathOpen("C:\\QX\\CALLERS.TMP"));
    test::expectReports(console, dir, drive.staleFiles, drive.merged, drive.name);
    if (drive.merged) {
      EXPECT_FALSE(dir.exists(TMP));
    }
    drive.check(dir);
  }
}

// A log of more than 4 GiB, nearly all of it a hole: appending starts at the end-of-file marker
// among its last bytes, found and written at offsets beyond 32 bits.
TEST(HostileDriveTest, SparseLogBeyondFourGibibytesIsAppendedAtItsMarker) {
  TempDir dir;
  dir.write(TMP, LIST);
  const std::uint64_t hole = 5ull << 30;
  {
    dir.makeDirectory("qx/work");
    const int fd = open((dir / LOG).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    const std::string tail = "tail\x1a\r\n";
    const bool sparse = ftruncate(fd, static_cast<off_t>(hole)) == 0 &&
                        pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(hole)) ==
                            static_cast<ssize_t>(tail.size());
    struct stat info {};
    fstat(fd, &info);
    close(fd);
    if (!sparse || info.st_blocks * 512 > (64 << 20))
      GTEST_SKIP() << "this file system keeps no sparse file of 5 GiB";
  }
  PosixFileSystem disk(dir.path().string());
  DosDrive drive(disk);
  TextFiles files(drive);
  test::RecordingConsole console;
  CleanupRun(console, drive, files).run();
  test::expectReports(console, dir, {}, true, "sparse log");
  const std::string appended = "ALPHA\r\nBETA\r\n" + test::TRAILER_LINES;
  EXPECT_EQ(std::filesystem::file_size(dir / LOG), hole + 4 + appended.size());
  std::ifstream log(dir / LOG, std::ios::binary);
  log.seekg(static_cast<std::streamoff>(hole));
  std::string end(4 + appended.size() + 1, '\0');
  log.read(end.data(), static_cast<std::streamsize>(end.size()));
  end.resize(static_cast<std::size_t>(log.gcount()));
  EXPECT_EQ(end, "tail" + appended);
  EXPECT_FALSE(dir.exists(TMP));
}

// One line of 100 MB without a comma: the real program copies it in pieces of at most 32,767
// bytes, one log line each, holding only a piece at a time.
TEST(HostileDriveTest, OneHundredMegabyteLineIsCopiedInPiecesWithBoundedMemory) {
  constexpr std::size_t LINE = 100u << 20;
  constexpr std::size_t PIECE = 32767;
  auto byteAt = [](std::size_t i) { return static_cast<char>('A' + i % 26); };
  TempDir dir;
  dir.makeDirectory("drive/qx/work");
  {
    std::ofstream list(dir / "drive/qx/CALLERS.TMP", std::ios::binary);
    std::string chunk(1 << 20, '\0');
    for (std::size_t at = 0; at < LINE; at += chunk.size()) {
      for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = byteAt(at + i);
      list.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    list << "\r\n";
  }
  // The peak is taken by time(1): a child started straight from this process would be charged
  // with this process's own peak, which the kernel carries over into the child's count.
  const bool measured = access("/usr/bin/time", X_OK) == 0;
  std::vector<std::string> command = {VANTREL_BINARY};
  if (measured)
    command.insert(command.begin(), {"/usr/bin/time", "-f", "%M", "-o", (dir / "rss").string()});
  const pid_t pid = test::spawnHeadless(command, dir / "drive", dir / "out");
  const test::ChildEnd end = test::waitForChild(pid);
  ASSERT_TRUE(end.exitedWith(0)) << end.status;
  EXPECT_NE(dir.read("out").find("callers.tmp found, appending to callers.log\r\n\a"),
            std::string::npos);
  EXPECT_FALSE(dir.exists("drive/qx/CALLERS.TMP"));
  if (measured) {
    const long peakKilobytes = std::stol(dir.read("rss"));
    std::cout << "peak resident set merging a 100 MB line: " << peakKilobytes << " KiB\n";
#ifndef __SANITIZE_ADDRESS__
    // A program that held the line would need more than its 100 MB. (AddressSanitizer keeps
    // freed memory aside for a while, so its builds say nothing about this.)
    EXPECT_LT(peakKilobytes, 50 * 1024) << "peak resident set in KiB";
#endif
  }

  std::ifstream log(dir / "drive/qx/work/CALLERS.LOG", std::ios::binary);
  std::string piece(PIECE + 2, '\0');
  std::size_t at = 0;
  bool whole = true;
  while (whole && at < LINE) {
    const std::size_t length = std::min(PIECE, LINE - at);
    piece.resize(length + 2);
    log.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    for (std::size_t i = 0; i < length && whole; ++i) whole = piece[i] == byteAt(at + i);
    whole = whole && piece.compare(length, 2, "\r\n") == 0;
    at += length;
  }
  EXPECT_TRUE(whole) << "the piece at " << at << " differs";
  const std::string rest(std::istreambuf_iterator<char>(log), {});
  EXPECT_EQ(rest, test::TRAILER_LINES);
}

}  // namespace
}  // namespace vantrel
