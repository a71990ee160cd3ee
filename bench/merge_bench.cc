// The caller-log merge through the text file channels over the real host file system, on a
// drive in a temporary directory: the whole run with a console that shows nothing and never
// pauses, so what is timed is the run's file work. With and without putting the log on stable
// storage at close, to show what that costs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "cleanup/cleanup.h"
#include "console/quiet_console.h"
#include "doubles/no_sync_file_system.h"
#include "files/files.h"
#include "platform/files/posix_file_system.h"
#include "support/caller_list.h"
#include "support/temp_dir.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

// A drive C: in a temporary directory, and a caller list of `bytes` bytes beside it that is
// linked in as c:\qx\callers.tmp before each run (the run deletes it).
class TempDrive {
 public:
  explicit TempDrive(std::size_t bytes) {
    dir_.makeDirectory("drive/qx/work");
    dir_.write("callers.tmp", CallerListGenerator(7).lines(bytes));
  }

  // A fresh callers.tmp and no callers.log.
  void reset() const {
    std::error_code ignored;
    fs::remove(dir_.path() / "drive/qx/work/CALLERS.LOG", ignored);
    fs::remove(dir_.path() / "drive/qx/CALLERS.TMP", ignored);
    fs::create_hard_link(dir_.path() / "callers.tmp", dir_.path() / "drive/qx/CALLERS.TMP");
  }
  std::string root() const { return (dir_.path() / "drive").string(); }
  std::uintmax_t inputBytes() const { return fs::file_size(dir_.path() / "callers.tmp"); }
  bool merged() const {
    return !fs::exists(dir_.path() / "drive/qx/CALLERS.TMP") &&
           fs::exists(dir_.path() / "drive/qx/work/CALLERS.LOG");
  }

 private:
  TempDir dir_;
};

void BM_Merge(benchmark::State& state, bool sync) {
  const TempDrive temp(static_cast<std::size_t>(state.range(0)));
  PosixFileSystem posix(temp.root());
  NoSyncFileSystem noSync(posix);
  HostFileSystem& host = sync ? static_cast<HostFileSystem&>(posix) : noSync;
  QuietConsole console;
  for (auto _ : state) {
    state.PauseTiming();
    temp.reset();
    state.ResumeTiming();
    DosDrive drive(host);
    TextFiles files(drive);
    CleanupRun(console, drive, files).run();
  }
  if (!temp.merged()) state.SkipWithError("the merge did not complete");
  state.SetBytesProcessed(static_cast<std::int64_t>(
      static_cast<std::uintmax_t>(state.iterations()) * temp.inputBytes()));
}

BENCHMARK_CAPTURE(BM_Merge, Sync, true)
    ->Arg(0)
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Merge, NoSync, false)
    ->Arg(0)
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vantrel::test

BENCHMARK_MAIN();
