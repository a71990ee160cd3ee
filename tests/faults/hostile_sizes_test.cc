// Whole runs over drives whose files are far beyond the usual sizes: a sparse log of more than
// 4 GiB is appended at the marker among its last bytes, and a caller list of one 100 MB line is
// copied in pieces while the program holds only a piece at a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "cleanup/cleanup.h"
#include "doubles/recording_console.h"
#include "faults/child_process.h"
#include "faults/merge_drive.h"
#include "faults/run_reports.h"
#include "platform/files/posix_file_system.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using test::TempDir;

const std::string TMP = "qx/CALLERS.TMP";
const std::string LOG = "qx/work/CALLERS.LOG";
const std::string LIST = "ALPHA, BETA\r\n";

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
