// The built program merging a caller list of many blocks while callers.log is rotated by copying
// and truncating it (copytruncate): strace stops the program as the log's 100th write returns,
// the test copies the log away and truncates it, then lets the program go on. The later blocks
// go to the live log's new end: the copy and the live log hold the earlier text and the merge's
// once between them, with no zeros; callers.tmp is kept, and standard error says why.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "faults/child_process.h"
#include "faults/merge_drive.h"
#include "support/hang_guard.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "support/traced_run.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr std::size_t BLOCK = 512;
// The log's write that the program is held at.
constexpr std::size_t HELD_AT_WRITE = 100;
const std::string STOPPED = "--- stopped by SIGSTOP ---";

std::string textOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Rotation {
  const char* name;
  std::string logBefore;
  std::string kept;  // what the merge leaves of it
};

TEST(LogRotationTest, ACopyTruncateDuringTheMergeLeavesNoZerosAndKeepsTheList) {
  if (!test::straceRuns()) GTEST_SKIP() << "strace cannot trace here";
  const test::CallerList list = test::makeCallerList(256u << 10, 5);
  const std::string appended = test::appendedBlock(list);
  ASSERT_GT(appended.size(), 2 * HELD_AT_WRITE * BLOCK);
  const std::vector<Rotation> rotations = {
      {"appending at the log's end", test::LOG_BEFORE, test::LOG_BEFORE},
      // The first block overwrites the marker; the program is held well after it.
      {"appending at a marker", test::LOG_BEFORE + "\x1a" + "old tail", test::LOG_BEFORE},
  };
  std::vector<std::thread> runs;
  for (const Rotation& rotation : rotations) {
    runs.emplace_back([&] {
      const std::string where = rotation.name;
      TempDir dir;
      dir.makeDirectory("drive/qx/work");
      dir.write("drive/" + test::CALLERS_TMP, list.bytes);
      dir.write("drive/" + test::CALLERS_LOG, rotation.logBefore);
      const fs::path log = dir / ("drive/" + test::CALLERS_LOG);
      const fs::path trace = dir / "trace";
      const fs::path pidFile = dir / "pid";
      // -f: the log is written by a thread of its own, whose calls `when` counts.
      const pid_t strace = test::spawnHeadless(
          {"strace", "-f", "-q", "-o", trace.string(), "-e", "trace=pwrite64", "-e",
           "inject=pwrite64:signal=SIGSTOP:when=" + std::to_string(HELD_AT_WRITE), "sh", "-c",
           // A traced program cannot be checked for leaks.
           "echo $$ > " + test::shellQuote(pidFile.string()) +
               "; export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0; exec " +
               test::shellQuote(VANTREL_BINARY)},
          dir / "drive", dir / "out");
      const bool held = test::waitUntil([&] {
        const std::string text = textOf(trace);
        return text.find(STOPPED) != std::string::npos || text.find("+++ ") != std::string::npos;
      });
      EXPECT_TRUE(held && textOf(trace).find(STOPPED) != std::string::npos)
          << where << ": never held\n"
          << textOf(trace);
      // Rotated while the program is stopped.
      fs::copy_file(log, dir / "CALLERS.LOG.1");
      fs::resize_file(log, 0);
      pid_t run = 0;
      std::ifstream(pidFile) >> run;
      if (run > 0) kill(run, SIGCONT);
      const test::ChildEnd end = test::waitForChild(strace);
      EXPECT_TRUE(end.exitedWith(0)) << where << ": status " << end.status;

      const std::string rotated = textOf(dir / "CALLERS.LOG.1");
      const std::string live = textOf(log);
      EXPECT_EQ(live.find('\0'), std::string::npos) << where << ": zeros in the live log";
      EXPECT_TRUE(rotated + live == rotation.kept + appended)
          << where << ": " << rotated.size() << " bytes rotated and " << live.size()
          << " live, not the earlier log and the merge's text once";
      EXPECT_GE(rotated.size(), rotation.kept.size() + (HELD_AT_WRITE - 1) * BLOCK) << where;
      EXPECT_GT(live.size(), 0u) << where;
      EXPECT_EQ(dir.read("drive/" + test::CALLERS_TMP), list.bytes) << where << ": list not kept";
      const std::string reason =
          "vantrel: c:\\qx\\work\\callers.log (qx/work/CALLERS.LOG): it is " +
          std::to_string(live.size()) + " bytes long where its writing left " +
          std::to_string(rotation.kept.size() + appended.size()) +
          ": it was shortened or written to while it was written";
      EXPECT_NE(dir.read("out.err").find(reason), std::string::npos)
          << where << ": standard error was\n"
          << dir.read("out.err");
    });
  }
  for (std::thread& run : runs) run.join();
}

}  // namespace
}  // namespace vantrel
