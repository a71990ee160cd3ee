// Whole runs over a real drive in which one host call fails: every call the run makes, in turn,
// with every failure that kind of call meets on a real host, through the overlapping host layer
// as the program runs, so the calls its threads make fail among the rest. Whatever fails, the
// run ends normally, closes every channel, reports each row truthfully, and loses no caller
// data.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cleanup/cleanup.h"
#include "doubles/faulty_file_system.h"
#include "doubles/recording_console.h"
#include "faults/merge_drive.h"
#include "faults/run_reports.h"
#include "files/overlap/overlapping_file_system.h"
#include "platform/files/posix_file_system.h"
#include "platform/process/thread_name.h"
#include "support/layer_threads.h"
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
    case Call::FileExtent:
      return {io};
    case Call::WriteAt:
      return {io, full, readOnly, SHORT_WRITE};
    case Call::TruncateFile:
      return {io, readOnly};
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
                                  "syncFile",      "syncDirectory", "closeFile",  "fileExtent"};

int openDescriptors() {
  int count = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds) != nullptr) ++count;
    closedir(fds);
  }
  return count;
}

// What a whole run left: the kinds of the host calls it made, the drive's caller files and the
// console's calls.
struct RunEnd {
  std::vector<Call> history;
  std::optional<std::string> tmp;
  std::optional<std::string> log;
  std::vector<std::string> console;
};

// One whole run over a fresh drive laid out as `layout`, through the overlapping host layer over
// the faulty file system or straight over it; `arm` sets the faulty file system's faults.
// `goneAfterDeletion`: they take the whole drive away once callers.tmp is deleted.
RunEnd runOnce(const test::DriveLayout& layout, const std::function<void(FaultyFileSystem&)>& arm,
               const std::string& where, bool overlapping, bool goneAfterDeletion = false) {
  test::TempDir dir;
  test::writeLayout(dir, layout);
  PosixFileSystem disk(dir.path().string());
  // The file system holds its root open; the run itself must leave nothing open.
  const int descriptorsBefore = openDescriptors();
  FaultyFileSystem faulty(disk);
  arm(faulty);
  // A ring of a few blocks: the list and the log fill it again and again.
  OverlappingFileSystem overlapped(faulty, 4, nameThisThread);
  DosDrive drive(overlapping ? static_cast<HostFileSystem&>(overlapped) : faulty);
  test::RecordingConsole console;
  RunEnd end;
  {
    TextFiles files(drive);
    EXPECT_NO_THROW(CleanupRun(console, drive, files).run()) << where;
    EXPECT_FALSE(files.isPathOpen("C:\\QX\\WORK\\CALLERS.LOG")) << where;
    EXPECT_FALSE(files.isPathOpen("C:\\QX\\CALLERS.TMP")) << where;
    // Closed on the host too: no handle and no thread of the layer outlives the run.
    EXPECT_EQ(openDescriptors(), descriptorsBefore) << where;
    EXPECT_TRUE(test::layerThreadsBecome([](int alive) { return alive == 0; })) << where;
    end.history = faulty.history();
  }
  end.tmp = test::readIfThere(dir, test::CALLERS_TMP);
  end.log = test::readIfThere(dir, test::CALLERS_LOG);
  end.console = console.calls;
  const bool consumed = test::expectNothingLost(end.tmp, end.log, layout, where);
  test::expectReports(console, dir, layout.staleFiles, consumed, where, goneAfterDeletion);
  EXPECT_EQ(dir.read("qx/QXUSERS.DAT"), "kept") << where;
  return end;
}

// Fails each call of the run in turn, counted by its kind: the calls of each kind come in the
// same order however the layer's threads share them out. Gives how many failure points were
// swept. A failure of one call ends the run exactly as it does without the layer; a drive gone
// for good may strike the threads' calls at other moments, and only loses nothing.
int sweep(const test::DriveLayout& layout, const std::string& name) {
  const RunEnd clean = runOnce(
      layout, [](FaultyFileSystem&) {}, name + ", no fault", true);
  std::array<int, FaultyFileSystem::CALL_KINDS> calls{};
  // Each call's count within its kind, and which of them come after the deletion of callers.tmp,
  // the run's last removal.
  std::vector<std::pair<Call, int>> counted;
  std::size_t lastRemoval = 0;
  for (const Call kind : clean.history) {
    counted.emplace_back(kind, ++calls[static_cast<std::size_t>(kind)]);
    if (kind == Call::RemoveFile) lastRemoval = counted.size();
  }
  const auto afterDeletion = [&](Call kind, int nth) {
    const auto at = std::find(counted.begin(), counted.end(), std::pair(kind, nth));
    return static_cast<std::size_t>(at - counted.begin()) >= lastRemoval;
  };
  int points = 0;
  for (std::size_t k = 0; k < FaultyFileSystem::CALL_KINDS; ++k) {
    const auto kind = static_cast<Call>(k);
    for (int nth = 1; nth <= calls[k]; ++nth) {
      std::vector<Failure> failures = failuresOf(kind);
      failures.push_back(DRIVE_GONE);
      for (const Failure& failure : failures) {
        const std::string where = name + ", " + CALL_NAMES[k] + " call " + std::to_string(nth) +
                                  " of " + std::to_string(calls[k]) + " fails with " + failure.name;
        auto arm = [&](FaultyFileSystem& faulty) {
          if (failure.stored > 0) {
            faulty.shortWrite(nth, failure.stored);
          } else if (failure.lasting) {
            faulty.failAllFrom(kind, nth, failure.code);
          } else {
            faulty.failCall(kind, nth, failure.code);
          }
        };
        const RunEnd overlapped =
            runOnce(layout, arm, where, true, failure.lasting && afterDeletion(kind, nth));
        if (!failure.lasting) {
          const RunEnd direct = runOnce(layout, arm, where + ", without the layer", false);
          EXPECT_EQ(overlapped.tmp, direct.tmp) << where;
          EXPECT_EQ(overlapped.log, direct.log) << where;
          EXPECT_EQ(overlapped.console, direct.console) << where;
        }
        ++points;
        if (testing::Test::HasFailure()) return points;  // the first broken point says enough
      }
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
