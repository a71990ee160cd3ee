// Whole runs over a real drive in which one host call fails: every call the run makes, in turn,
// with every failure that kind of call meets on a real host. Whatever fails, the run ends
// normally, closes every channel, reports each row truthfully, and loses no caller data.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include "cleanup/cleanup.h"
#include "doubles/faulty_file_system.h"
#include "doubles/recording_console.h"
#include "faults/merge_drive.h"
#include "faults/run_reports.h"
#include "files/posix_file_system.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using test::FaultyFileSystem;
using Call = FaultyFileSystem::Call;

// A failure a host call can meet: `stored` > 0 is a write that stores only part of its bytes;
// `lasting` fails every later call too (the drive has gone).
struct Failure {
  int code;
  std::size_t stored = 0;
  const char* name;
  bool lasting = false;
};

constexpr Failure SHORT_WRITE{HostError::SHORT_WRITE, 100, "short write"};
constexpr Failure DRIVE_GONE{EIO, 0, "EIO from here on", true};

// What each kind of call can meet on a real host: a directory or file removed meanwhile, access
// refused, a write-protected or failing medium, a full disk, a write that stores only part.
std::vector<Failure> failuresOf(Call kind) {
  const Failure noEntry{ENOENT, 0, "ENOENT"}, denied{EACCES, 0, "EACCES"},
      readOnly{EROFS, 0, "EROFS"}, io{EIO, 0, "EIO"}, full{ENOSPC, 0, "ENOSPC"};
  switch (kind) {
    case Call::ListDirectory:
      return {noEntry, denied, io};
    case Call::Attributes:
      return {denied, io};
    case Call::RemoveFile:
    case Call::OpenFile:
      return {noEntry, denied, readOnly, io};
    case Call::CreateFile:
      return {noEntry, denied, readOnly, full, io};
    case Call::ReadAt:
    case Call::FileSize:
      return {io};
    case Call::WriteAt:
      return {io, full, readOnly, SHORT_WRITE};
    case Call::SyncFile:
      return {io, full, readOnly};
    case Call::SyncDirectory:
      return {noEntry, denied, io};
    case Call::CloseFile:
      return {io, full};
  }
  return {};
}

const char* const CALL_NAMES[] = {"listDirectory", "attributes",    "removeFile", "openFile",
                                  "createFile",    "readAt",        "writeAt",    "fileSize",
                                  "syncFile",      "syncDirectory", "closeFile"};

int openDescriptors() {
  int count = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds) != nullptr) ++count;
    closedir(fds);
  }
  return count;
}

// One whole run over a fresh drive laid out as `layout`; `arm` sets the faulty file system's
// faults. Gives the kinds of the calls the run made.
std::vector<Call> runOnce(const test::DriveLayout& layout,
                          const std::function<void(FaultyFileSystem&)>& arm,
                          const std::string& where) {
  test::TempDir dir;
  test::writeLayout(dir, layout);
  PosixFileSystem disk(dir.path().string());
  // The file system holds its root open; the run itself must leave nothing open.
  const int descriptorsBefore = openDescriptors();
  FaultyFileSystem faulty(disk);
  arm(faulty);
  DosDrive drive(faulty);
  test::RecordingConsole console;
  std::vector<Call> history;
  {
    TextFiles files(drive);
    EXPECT_NO_THROW(CleanupRun(console, drive, files).run()) << where;
    EXPECT_FALSE(files.isPathOpen("C:\\QX\\WORK\\CALLERS.LOG")) << where;
    EXPECT_FALSE(files.isPathOpen("C:\\QX\\CALLERS.TMP")) << where;
    // Closed on the host too: no handle outlives the run.
    EXPECT_EQ(openDescriptors(), descriptorsBefore) << where;
    history = faulty.history();
  }
  const bool consumed =
      test::expectNothingLost(test::readIfThere(dir, test::CALLERS_TMP),
                              test::readIfThere(dir, test::CALLERS_LOG), layout, where);
  test::expectReports(console, dir, layout.staleFiles, consumed, where);
  EXPECT_EQ(dir.read("qx/QXUSERS.DAT"), "kept") << where;
  return history;
}

// Fails each call of the run in turn; gives how many failure points were swept.
int sweep(const test::DriveLayout& layout, const std::string& name) {
  const std::vector<Call> calls = runOnce(
      layout, [](FaultyFileSystem&) {}, name + ", no fault");
  int points = 0;
  int writesSoFar = 0;
  for (std::size_t k = 1; k <= calls.size(); ++k) {
    const Call kind = calls[k - 1];
    if (kind == Call::WriteAt) ++writesSoFar;
    std::vector<Failure> failures = failuresOf(kind);
    failures.push_back(DRIVE_GONE);
    for (const Failure& failure : failures) {
      const std::string where = name + ", call " + std::to_string(k) + " (" +
                                CALL_NAMES[static_cast<int>(kind)] + ") fails with " + failure.name;
      const int nthWrite = writesSoFar;
      runOnce(
          layout,
          [&](FaultyFileSystem& faulty) {
            if (failure.stored > 0) {
              faulty.shortWrite(nthWrite, failure.stored);
            } else if (failure.lasting) {
              faulty.failAllFrom(static_cast<int>(k), failure.code);
            } else {
              faulty.failCall(static_cast<int>(k), failure.code);
            }
          },
          where);
      ++points;
      if (testing::Test::HasFailure()) return points;  // the first broken point says enough
    }
  }
  return points;
}

TEST(FaultSweepTest, EveryFailingHostCallLeavesTheCallerDataWholeAndTheReportsTrue) {
  const test::DriveLayout withLog = test::standardLayout(true);
  ASSERT_GT(withLog.callers.bytes.size(), 3 * 512u);
  const int logged = sweep(withLog, "existing callers.log");
  const int created = sweep(test::standardLayout(false), "missing callers.log");
  std::cout << "Failure points swept: " << logged + created << " (" << logged
            << " with callers.log there, " << created << " with it created)\n";
  testing::Test::RecordProperty("failure_points", logged + created);
  EXPECT_GT(logged, 100);
}

}  // namespace
}  // namespace vantrel
