// The built program merging a caller list of a few megabytes, ended from outside at many points
// of the merge: killed at chosen host calls (strace stops it on entry to the n-th write, read,
// sync, check of the log or deletion), killed or sent SIGTERM, SIGHUP or SIGINT as the log grows,
// and, in a real terminal, sent the signals it handles. After each: callers.tmp is complete, or
// the log is complete with its trailer; in the terminal, the mode and the cursor are given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "faults/child_process.h"
#include "faults/merge_drive.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "support/traced_run.h"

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

// The program run by strace, which sends it `signal` on entry to the `when`-th call of
// `syscalls` (with SIGKILL that call so never runs; another signal is acted on as it returns).
std::vector<std::string> signalledAt(const std::string& syscalls, std::size_t when, int signal) {
  const std::string inject =
      syscalls + ":signal=" + std::to_string(signal) + ":when=" + std::to_string(when);
  // -f: the list is read and the log written by threads of their own; `when` counts a thread's
  // own calls, and each file's calls are made by one thread.
  return {
      "strace",           "-f",          "-qq", "-o", "/dev/null", "-e", "trace=" + syscalls, "-e",
      "inject=" + inject, VANTREL_BINARY};
}

// The number of the program's writes of the merge's text: one per block of 512 bytes.
std::size_t logWrites() {
  return (appendedBytes() + BLOCK - 1) / BLOCK;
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
  if (!test::straceRuns()) GTEST_SKIP() << "strace cannot trace here";
  const std::size_t appended = appendedBytes();
  const std::size_t writes = logWrites();
  const std::size_t reads = bigLayout().callers.bytes.size() / BLOCK;
  std::vector<StracePoint> points;
  for (std::size_t step = 0; step <= 16; ++step) {
    const std::size_t when = std::max<std::size_t>(1, writes * step / 16);
    points.push_back({"pwrite64", when,
                      "log write " + std::to_string(when) + " of " + std::to_string(writes),
                      static_cast<long long>((when - 1) * BLOCK), true});
  }
  for (std::size_t step = 1; step <= 4; ++step) {
    // Counted by the thread that reads the list ahead, from the list's second block on.
    const std::size_t when = reads * step / 5;
    points.push_back({"pread64", when, "read " + std::to_string(when), -1, true});
  }
  // Every byte written, nothing synced; then every byte on the disk, callers.tmp not yet gone:
  // as the log is checked for a hole, and as the list is deleted.
  points.push_back({"fsync", 1, "sync of the log", static_cast<long long>(appended), true});
  points.push_back({"lseek", 1, "check of the log", static_cast<long long>(appended), true});
  points.push_back({"unlink,unlinkat", bigLayout().staleFiles.size() + 1, "deletion of callers.tmp",
                    static_cast<long long>(appended), true});

  inParallel(points.size(), [&](std::size_t i) {
    const StracePoint& point = points[i];
    TempDir dir;
    prepareDrive(dir);
    const pid_t pid = test::spawnHeadless(signalledAt(point.syscalls, point.when, SIGKILL),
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

// A signal sent as the program reaches a point of its run: the write of the log's text that
// begins `fraction` of it (0: its first block), a host call made once all of it is written (the
// program is syncing the log or deleting callers.tmp), or a pause before the merge. The log has
// then gained from `leastGrowth` to `mostGrowth` bytes when the program ends.
struct SignalPoint {
  int signal;
  std::string syscalls;
  std::size_t when;
  std::string what;
  long long leastGrowth;
  long long mostGrowth;
};

TEST(CrashSweepTest, EndedBySignalsAsTheLogGrowsTheCallerDataIsWhole) {
  if (!test::straceRuns()) GTEST_SKIP() << "strace cannot trace here";
  const auto appended = static_cast<long long>(appendedBytes());
  const std::size_t writes = logWrites();
  auto atFraction = [&](int signal, double fraction) {
    const std::size_t when = std::clamp<std::size_t>(
        static_cast<std::size_t>(fraction * static_cast<double>(writes)), 1, writes);
    const auto written = static_cast<long long>((when - 1) * BLOCK);
    return SignalPoint{signal,
                       "pwrite64",
                       when,
                       std::to_string(std::lround(fraction * 100)) + " % of the merge (log write " +
                           std::to_string(when) + " of " + std::to_string(writes) + ")",
                       written,
                       std::min(written + static_cast<long long>(BLOCK), appended)};
  };
  const SignalPoint logSync{SIGKILL, "fsync", 1, "the sync of the log", appended, appended};
  std::vector<SignalPoint> points = {
      {SIGKILL, "clock_nanosleep", 3, "the third pause before the merge", 0, 0}};
  for (double fraction : {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9})
    points.push_back(atFraction(SIGKILL, fraction));
  points.push_back(atFraction(SIGKILL, 1.0));  // the write of the last block
  points.push_back(logSync);
  points.push_back({SIGKILL, "unlink,unlinkat", bigLayout().staleFiles.size() + 1,
                    "the deletion of callers.tmp", appended, appended});
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    points.push_back(atFraction(signal, 0.5));
    SignalPoint atSync = logSync;
    atSync.signal = signal;
    points.push_back(atSync);
  }
  std::vector<Outcome> outcomes(points.size());
  std::vector<char> ended(points.size());  // one element per thread, written by it alone

  inParallel(points.size(), [&](std::size_t i) {
    const SignalPoint& point = points[i];
    TempDir dir;
    prepareDrive(dir);
    const pid_t pid = test::spawnHeadless(signalledAt(point.syscalls, point.when, point.signal),
                                          dir / "drive", dir / "out");
    const test::ChildEnd end = test::waitForChild(pid);
    const std::string where = std::string(strsignal(point.signal)) + " at " + point.what;
    // No terminal: no handler is installed, and each of the signals ends the program.
    ended[i] = end.killedBy(point.signal);
    EXPECT_TRUE(ended[i]) << where << ": status " << end.status;
    outcomes[i] = checkDrive(dir, where);
    EXPECT_TRUE(outcomes[i].tmpKept) << where;
    EXPECT_GE(outcomes[i].logGrowth, point.leastGrowth) << where;
    EXPECT_LE(outcomes[i].logGrowth, point.mostGrowth) << where;
  });

  int hits = 0;
  std::string spread;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!ended[i]) continue;
    ++hits;
    spread += ' ';
    spread += std::to_string(outcomes[i].logGrowth * 100 / appended);
    spread += '%';
  }
  std::cout << hits << " of " << points.size()
            << " signals ended the program at their points; log grown by" << spread << "\n";
  testing::Test::RecordProperty("signal_crash_points", hits);
}

// The run in a private tmux terminal, sent a signal it handles as it writes the block that
// begins the second half of the merge's text: it ends by that signal, and the terminal has its
// mode and its cursor back.
TEST(CrashSweepTest, HandledSignalsInATerminalGiveItsModeAndCursorBack) {
  if (!test::straceRuns()) GTEST_SKIP() << "strace cannot trace here";
  const int signals[] = {SIGTERM, SIGHUP, SIGINT};
  const std::size_t half = logWrites() / 2 + 1;
  inParallel(3, [&](std::size_t i) {
    const int signal = signals[i];
    const std::string where = strsignal(signal);
    TempDir dir;
    prepareDrive(dir);
    const std::string d = test::shellQuote(dir.path().string());
    std::string run;
    for (const std::string& word : signalledAt("pwrite64", half, signal))
      run += test::shellQuote(word) + " ";
    test::TmuxSession session(dir.path(), [&](const std::string& tmux) {
      return "cd " + d + "/drive && stty -g > ../stty.before && " + run +
             "; echo $? > ../status; " + "stty -g > ../stty.after; " + tmux +
             " wait-for -S done; sleep 3600";
    });
    ASSERT_TRUE(session.waitFor("done")) << where;
    EXPECT_EQ(dir.read("status"), std::to_string(128 + signal) + "\n") << where;
    EXPECT_EQ(dir.read("stty.after"), dir.read("stty.before")) << where;
    EXPECT_TRUE(session.cursor().visible) << where;
    const Outcome outcome = checkDrive(dir, where);
    EXPECT_TRUE(outcome.tmpKept) << where << ": the signal came after the merge";
    EXPECT_GE(outcome.logGrowth, static_cast<long long>((half - 1) * BLOCK)) << where;
    EXPECT_LE(outcome.logGrowth, static_cast<long long>(half * BLOCK)) << where;
  });
}

}  // namespace
}  // namespace vantrel
