// The caller-log merge through the text file channels over the real host file system, on a
// drive in a temporary directory: the whole run with a console that shows nothing and never
// pauses, so what is timed is the run's file work. With and without putting the log on stable
// storage at close, to show what that costs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench/caller_list.h"
#include "cleanup/cleanup.h"
#include "files/files.h"

namespace vantrel::bench {
namespace {

namespace fs = std::filesystem;

class SilentConsole final : public Console {
 public:
  void clearScreen() override {}
  void locate(int, int) override {}
  void setColor(int, int) override {}
  void printLine(std::string_view) override {}
  void beep() override {}
  void sleepSeconds(std::int32_t) override {}
};

// The real host file system, except that nothing is put on stable storage.
class NoSyncFileSystem final : public HostFileSystem {
 public:
  explicit NoSyncFileSystem(HostFileSystem& real) : real_(real) {}
  std::vector<std::string> listDirectory(const std::string& dir) override {
    return real_.listDirectory(dir);
  }
  HostAttributes attributes(const std::string& path) override { return real_.attributes(path); }
  void removeFile(const std::string& path) override { real_.removeFile(path); }
  HostFile openFile(const std::string& path, OpenMode mode) override {
    return real_.openFile(path, mode);
  }
  HostFile createFile(const std::string& path) override { return real_.createFile(path); }
  std::size_t readAt(HostFile file, std::uint64_t offset, std::span<char> buffer) override {
    return real_.readAt(file, offset, buffer);
  }
  void writeAt(HostFile file, std::uint64_t offset, std::span<const char> bytes) override {
    real_.writeAt(file, offset, bytes);
  }
  std::uint64_t fileSize(HostFile file) override { return real_.fileSize(file); }
  void startWriteback(HostFile, std::uint64_t, std::uint64_t) override {}
  void syncFile(HostFile) override {}
  void syncDirectory(const std::string&) override {}
  void closeFile(HostFile file) override { real_.closeFile(file); }

 private:
  HostFileSystem& real_;
};

// A drive C: in a temporary directory, and a caller list of `bytes` bytes beside it that is
// linked in as c:\qx\callers.tmp before each run (the run deletes it).
class TempDrive {
 public:
  explicit TempDrive(std::size_t bytes) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/vantrel-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    fs::create_directories(dir_ / "drive/qx/work");
    std::ofstream(dir_ / "callers.tmp", std::ios::binary) << CallerListGenerator(7).lines(bytes);
  }
  ~TempDrive() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  // A fresh callers.tmp and no callers.log.
  void reset() const {
    std::error_code ignored;
    fs::remove(dir_ / "drive/qx/work/CALLERS.LOG", ignored);
    fs::remove(dir_ / "drive/qx/CALLERS.TMP", ignored);
    fs::create_hard_link(dir_ / "callers.tmp", dir_ / "drive/qx/CALLERS.TMP");
  }
  std::string root() const { return (dir_ / "drive").string(); }
  std::uintmax_t inputBytes() const { return fs::file_size(dir_ / "callers.tmp"); }
  bool merged() const {
    return !fs::exists(dir_ / "drive/qx/CALLERS.TMP") &&
           fs::exists(dir_ / "drive/qx/work/CALLERS.LOG");
  }

 private:
  fs::path dir_;
};

void BM_Merge(benchmark::State& state, bool sync) {
  const TempDrive temp(static_cast<std::size_t>(state.range(0)));
  PosixFileSystem posix(temp.root());
  NoSyncFileSystem noSync(posix);
  HostFileSystem& host = sync ? static_cast<HostFileSystem&>(posix) : noSync;
  SilentConsole console;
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
}  // namespace vantrel::bench

BENCHMARK_MAIN();
