// The built program merging a caller list of a few megabytes, ended from outside at many points
// of the merge: killed at chosen host calls (strace stops it on entry to the n-th write, read,
// sync or deletion), killed or sent SIGTERM, SIGHUP or SIGINT as the log grows, and, in a real
// terminal, sent the signals it handles. After each: callers.tmp is complete, or the log is
// complete with its trailer; in the terminal, the mode and the cursor are given back.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "faults/child_process.h"
#include "faults/merge_drive.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace vantrel {
namespace {

using test::TempDir;

constexpr std::size_t BLOCK = 512;

const test::DriveLayout& bigLayout() {
  static const test::DriveLayout layout = [] {
    test::DriveLayout big = test::standardLayout(true);
    big.callers = test::makeCallerList(4u << 20, 11);
    return big;
  }();
  return layout;
}

std::size_t appendedBytes() {
  return test::appendedBlock(bigLayout().callers).size();
}

// Runs `body` once for every index below `count`, all at the same time: each run spends most of
// its time in the pauses of the six stale-file stages.
template <typename Body>
void inParallel(std::size_t count, Body body) {
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < count; ++i) threads.emplace_back([&, i] { body(i); });
  for (std::thread& thread : threads) thread.join();
}

struct Outcome {
  bool tmpKept;
  long long logGrowth;  // bytes the log had gained when the program ended
};

Outcome checkDrive(const TempDir& dir, const std::string& where) {
  const auto tmp = test::readIfThere(dir, "drive/" + test::CALLERS_TMP);
  const auto log = test::readIfThere(dir, "drive/" + test::CALLERS_LOG);
  const bool consumed = test::expectNothingLost(tmp, log, bigLayout(), where);
  const auto before = static_cast<long long>(bigLayout().logBefore->size());
  return {!consumed, log ? static_cast<long long>(log->size()) - before : -1};
}

void prepareDrive(const TempDir& dir) {
  dir.makeDirectory("drive");
  dir.write("drive/" + test::CALLERS_TMP, bigLayout().callers.bytes);
  dir.write("drive/" + test::CALLERS_LOG, *bigLayout().logBefore);
  for (const std::string& file : bigLayout().staleFiles) dir.write("drive/" + file, "stale");
}

bool straceRuns() {
  return std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0;
}

// A point where strace kills the program: on entry to the `when`-th call of `syscalls`, which
// so never runs.
struct StracePoint {
  std::string syscalls;
  std::size_t when;
  std::string what;
  long long logGrowth;  // what the log must have gained by then; -1 when not fixed
  bool tmpKept;
};

TEST(CrashSweepTest, KilledAtChosenHostCallsTheCallerDataIsWhole) {
  if (!straceRuns()) GTEST_SKIP() << "strace cannot trace here";
  const std::size_t appended = appendedBytes();
  const std::size_t writes = (appended + BLOCK - 1) / BLOCK;
  const std::size_t reads = bigLayout().callers.bytes.size() / BLOCK;
  std::vector<StracePoint> points;
  for (std::size_t step = 0; step <= 16; ++step) {
    const std::size_t when = std::max<std::size_t>(1, writes * step / 16);
    points.push_back({"pwrite64", when,
                      "log write " + std::to_string(when) + " of " + std::to_string(writes),
                      static_cast<long long>((when - 1) * BLOCK), true});
  }
  for (std::size_t step = 1; step <= 4; ++step) {
    const std::size_t when = 1 + reads * step / 5;  // the first read positions the log
    points.push_back({"pread64", when, "read " + std::to_string(when), -1, true});
  }
  // Every byte written, nothing synced; then every byte on the disk, callers.tmp not yet gone.
  points.push_back({"fsync", 1, "sync of the log", static_cast<long long>(appended), true});
  points.push_back({"unlink,unlinkat", bigLayout().staleFiles.size() + 1, "deletion of callers.tmp",
                    static_cast<long long>(appended), true});

  inParallel(points.size(), [&](std::size_t i) {
    const StracePoint& point = points[i];
    TempDir dir;
    prepareDrive(dir);
    const pid_t pid = test::spawnHeadless(
        {"strace", "-qq", "-o", "/dev/null", "-e", "trace=" + point.syscalls, "-e",
         "inject=" + point.syscalls + ":signal=SIGKILL:when=" + std::to_string(point.when),
         VANTREL_BINARY},
        dir / "drive", dir / "out");
    const test::ChildEnd end = test::waitForChild(pid);
    const std::string where = "killed at " + point.what;
    EXPECT_TRUE(end.killedBy(SIGKILL)) << where << ": status " << end.status;
    const Outcome outcome = checkDrive(dir, where);
    EXPECT_EQ(outcome.tmpKept, point.tmpKept) << where;
    if (point.logGrowth >= 0) {
      EXPECT_EQ(outcome.logGrowth, point.logGrowth) << where;
    }
  });
  std::cout << points.size() << " crash points at chosen host calls (" << writes << " log writes, "
            << reads << " list reads)\n";
  testing::Test::RecordProperty("strace_crash_points", static_cast<int>(points.size()));
}

// A signal sent once the log has gained `fraction` of the merge's text (0: its first block;
// 1: all of it, so the program is closing the log or deleting callers.tmp), or, with a
// negative fraction, in the pauses before the merge.
struct GrowthPoint {
  int signal;
  double fraction;
};

TEST(CrashSweepTest, EndedBySignalsAsTheLogGrowsTheCallerDataIsWhole) {
  std::vector<GrowthPoint> points = {{SIGKILL, -1}};
  for (double fraction : {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.0, 1.0})
    points.push_back({SIGKILL, fraction});
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    points.push_back({signal, 0.5});
    points.push_back({signal, 1.0});
  }
  const auto before = static_cast<long long>(bigLayout().logBefore->size());
  const auto appended = static_cast<long long>(appendedBytes());
  std::vector<Outcome> outcomes(points.size());
  std::vector<bool> signalled(points.size());

  inParallel(points.size(), [&](std::size_t i) {
    const GrowthPoint& point = points[i];
    TempDir dir;
    prepareDrive(dir);
    const auto log = dir / ("drive/" + test::CALLERS_LOG);
    const long long target =
        point.fraction < 0
            ? -1
            : before + std::max(1LL, static_cast<long long>(point.fraction *
                                                            static_cast<double>(appended)));
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = test::spawnHeadless({VANTREL_BINARY}, dir / "drive", dir / "out");
    test::ChildEnd end;
    bool ended = false;
    while (!(ended = test::childEnded(pid, end))) {
      const bool due =
          target < 0 ? std::chrono::steady_clock::now() - started > std::chrono::milliseconds(2500)
                     : test::fileSizeOf(log) >= target;
      if (due) {
        kill(pid, point.signal);
        signalled[i] = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (!ended) end = test::waitForChild(pid);
    const std::string where = std::string(strsignal(point.signal)) + " at " +
                              std::to_string(point.fraction) + " of the merge";
    // No terminal: no handler is installed, and each of the signals ends the program.
    if (signalled[i]) {
      EXPECT_TRUE(end.killedBy(point.signal)) << where << ": " << end.status;
    }
    outcomes[i] = checkDrive(dir, where);
  });

  int hits = 0;
  std::string spread;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!signalled[i]) continue;
    ++hits;
    spread += ' ';
    spread += std::to_string(outcomes[i].logGrowth * 100 / appended);
    spread += '%';
    if (points[i].fraction < 0) {
      EXPECT_EQ(outcomes[i].logGrowth, 0);
    }
  }
  std::cout << hits << " of " << points.size()
            << " signals reached the program before it ended; log grown by" << spread << "\n";
  testing::Test::RecordProperty("signal_crash_points", hits);
  // Most points lie well inside the merge, which cannot end before the log reaches them.
  EXPECT_GE(hits, static_cast<int>(points.size()) - 8);
}

// The run in a private tmux terminal, sent a signal it handles once half of the merge's text is
// in the log: it ends by that signal, and the terminal has its mode and its cursor back.
TEST(CrashSweepTest, HandledSignalsInATerminalGiveItsModeAndCursorBack) {
  const int signals[] = {SIGTERM, SIGHUP, SIGINT};
  const auto before = static_cast<long long>(bigLayout().logBefore->size());
  const long long target = before + static_cast<long long>(appendedBytes() / 2);
  inParallel(3, [&](std::size_t i) {
    const int signal = signals[i];
    const std::string where = strsignal(signal);
    TempDir dir;
    prepareDrive(dir);
    const std::string d = test::shellQuote(dir.path().string());
    test::TmuxSession session(dir.path(), [&](const std::string& tmux) {
      return "cd " + d + "/drive && stty -g > ../stty.before && sh -c 'echo $$ > ../pid; exec " +
             test::shellQuote(VANTREL_BINARY) + "'; echo $? > ../status; " +
             "stty -g > ../stty.after; " + tmux + " wait-for -S done; sleep 60";
    });
    const auto log = dir / ("drive/" + test::CALLERS_LOG);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (test::fileSizeOf(log) < target && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    pid_t pid = 0;
    std::ifstream(dir / "pid") >> pid;
    ASSERT_GT(pid, 0) << where;
    ASSERT_EQ(kill(pid, signal), 0) << where;
    ASSERT_TRUE(session.waitFor("done")) << where;
    EXPECT_EQ(dir.read("status"), std::to_string(128 + signal) + "\n") << where;
    EXPECT_EQ(dir.read("stty.after"), dir.read("stty.before")) << where;
    EXPECT_TRUE(session.cursor().visible) << where;
    const Outcome outcome = checkDrive(dir, where);
    EXPECT_TRUE(outcome.tmpKept) << where << ": the signal came after the merge";
  });
}

}  // namespace
}  // namespace vantrel
