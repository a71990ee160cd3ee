// The built vantrel on a host it shares: started with standard descriptors closed (a crontab
// line that silences it), and two runs on the same drive at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "faults/child_process.h"
#include "faults/merge_drive.h"
#include "support/headless_run.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace vantrel {
namespace {

using test::TempDir;

// Every file under `root`, by its path relative to it, with its bytes; directories as "/".
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = std::filesystem::relative(entry.path(), root).string();
    if (entry.is_directory()) {
      files[relative] = "/";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      files[relative] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
  }
  return files;
}

struct DriveCase {
  const char* name;
  void (*make)(const TempDir& dir);
};

const DriveCase DRIVES[] = {
    {"log of one line, no list",
     [](const TempDir& dir) { dir.write("drive/qx/work/CALLERS.LOG", "Ivo Quarrington\r\n"); }},
    {"callers.tmp a directory",
     [](const TempDir& dir) {
       dir.write("drive/qx/work/CALLERS.LOG", "Ivo Quarrington\r\n");
       dir.makeDirectory("drive/qx/CALLERS.TMP");
     }},
    {"a list to merge",
     [](const TempDir& dir) {
       dir.write("drive/qx/work/CALLERS.LOG", "Ivo Quarrington\r\n");
       dir.write("drive/qx/CALLERS.TMP", "Oda Venn,Harrowgate\r\n");
       dir.write("drive/qx/DOOR.SYS", "stale");
     }},
};

// Runs vantrel headless in `dir/drive` with the shell redirections `redirections` in place of
// standard input from /dev/null and output to files.
void runWith(const TempDir& dir, const std::string& redirections) {
  const std::string command = "cd " + test::shellQuote((dir / "drive").string()) +
                              " && setsid -w " + test::shellQuote(VANTREL_BINARY) +
                              " </dev/null >../out 2>../err " + redirections;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(SharedHostTest, ClosedStandardDescriptorsLeaveTheDriveAsOpenOnesDo) {
  const std::string closings[] = {"<&-", ">&-", "2>&-", "<&- >&- 2>&-"};
  struct Run {
    const DriveCase* drive;
    std::string closing;  // empty: everything open
    std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
  };
  std::vector<Run> runs;
  for (const DriveCase& drive : DRIVES) {
    runs.push_back({&drive, ""});
    for (const std::string& closing : closings) runs.push_back({&drive, closing});
  }
  // Each run spends its time in the pauses of its reports: all of them at once.
  std::vector<std::thread> threads;
  for (Run& run : runs) {
    run.drive->make(*run.dir);
    threads.emplace_back([&run] { runWith(*run.dir, run.closing); });
  }
  for (std::thread& thread : threads) thread.join();

  for (const Run& run : runs) {
    if (run.closing.empty()) continue;
    const Run& open = *std::find_if(runs.begin(), runs.end(), [&](const Run& other) {
      return other.drive == run.drive && other.closing.empty();
    });
    EXPECT_EQ(snapshot(*run.dir / "drive"), snapshot(*open.dir / "drive"))
        << run.drive->name << ", run with " << run.closing;
  }
}

// The drive's lock, held by the test: what a run that is already under way holds.
class HeldLock {
 public:
  explicit HeldLock(const std::filesystem::path& drive)
      : handle_(open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (handle_ == -1 || flock(handle_, LOCK_EX) != 0) ADD_FAILURE() << "cannot lock " << drive;
  }
  ~HeldLock() { release(); }
  void release() {
    if (handle_ != -1) close(handle_);
    handle_ = -1;
  }

 private:
  int handle_;
};

// The lock is held by this test's own process, which the waiting line does not name: the
// kernel does not report who holds it.
const std::string WAITING =
    "vantrel: waiting up to 600 seconds for another run on this drive to end (another process "
    "holds the drive's lock; lslocks, or fuser -v on the drive's root, shows which)\n";

// Two runs started while the drive is held, one through another path (a symbolic link to the
// drive): both wait, and once the lock is free they run one after the other. The log gains the
// list's block once, as after one run, and the second run finds nothing left to merge.
TEST(SharedHostTest, TwoRunsAtOnceLeaveTheLogAsOneRunDoes) {
  TempDir dir;
  const test::DriveLayout layout = test::standardLayout(true);
  dir.write("drive/" + test::CALLERS_TMP, layout.callers.bytes);
  dir.write("drive/" + test::CALLERS_LOG, *layout.logBefore);
  for (const std::string& file : layout.staleFiles) dir.write("drive/" + file, "stale");
  std::filesystem::create_directory_symlink(dir / "drive", dir / "link");

  HeldLock lock(dir / "drive");
  const pid_t first = test::spawnHeadless({VANTREL_BINARY}, dir / "drive", dir / "first");
  const pid_t second = test::spawnHeadless({VANTREL_BINARY}, dir / "link", dir / "second");
  // Both say that they wait; nothing on the drive has changed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while ((dir.read("first.err") != WAITING || dir.read("second.err") != WAITING) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Checked without stopping: the runs started here are waited for below in any case.
  EXPECT_EQ(dir.read("first.err"), WAITING);
  EXPECT_EQ(dir.read("second.err"), WAITING);
  EXPECT_EQ(dir.read("drive/" + test::CALLERS_LOG), *layout.logBefore);
  EXPECT_EQ(dir.read("first"), "");
  lock.release();

  EXPECT_TRUE(test::waitForChild(first).exitedWith(0));
  EXPECT_TRUE(test::waitForChild(second).exitedWith(0));
  EXPECT_EQ(dir.read("drive/" + test::CALLERS_LOG),
            *layout.logBefore + test::appendedBlock(layout.callers));
  EXPECT_FALSE(dir.exists("drive/" + test::CALLERS_TMP));
  const std::string reports[] = {dir.read("first"), dir.read("second")};
  int merged = 0;
  for (const std::string& report : reports) {
    if (report == test::headlessReport({1, 5, 6, 7})) {
      ++merged;
    } else {
      EXPECT_EQ(report, test::headlessReport({})) << "the run after the other";
    }
  }
  EXPECT_EQ(merged, 1);
  EXPECT_EQ(dir.read("first.err"), WAITING);
  EXPECT_EQ(dir.read("second.err"), WAITING);
}

}  // namespace
}  // namespace vantrel
