// The built vantrel run headless by strace, which ends each of its pauses at once (its sleeps
// return at once, having slept nothing): a whole run in a few milliseconds, so that many runs
// can follow one another. It may also be held (SIGSTOP) at one call of the test's choosing, so
// that the test does something while the run is certainly there, and then let go.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "faults/child_process.h"
#include "support/hang_guard.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace vantrel::test {

class QuickRun {
 public:
  // The run's files go into `dir`: `name` (standard output), `name`.err, and, for a held run,
  // `name`.trace (strace's record) and `name`.pid (the run's process id). `heldAt` names the call
  // to hold the run at as strace's injection spells it without the signal (for instance
  // "fsync:when=1", the first sync); empty for none. `traced` names more calls for the record
  // (for instance "fcntl,unlinkat").
  explicit QuickRun(const TempDir& dir, std::string heldAt = {}, std::string name = "run",
                    std::string traced = {})
      : dir_(dir), name_(std::move(name)), heldAt_(std::move(heldAt)), traced_(std::move(traced)) {}
  ~QuickRun() {
    // A test that stopped early must not leave the run behind, held or not: the run is killed
    // (strace then ends), or strace, before the run has begun.
    if (strace_ <= 0) return;
    const pid_t run = pid();
    kill(run > 0 ? run : strace_, SIGKILL);
    waitForChild(strace_);
  }
  QuickRun(const QuickRun&) = delete;
  QuickRun& operator=(const QuickRun&) = delete;

  // Starts the run in `dir/drive`.
  void start() {
    const std::string trace = (dir_ / (name_ + ".trace")).string();
    const std::string pidFile = (dir_ / (name_ + ".pid")).string();
    const std::string heldCall = heldAt_.substr(0, heldAt_.find(':'));
    // Nothing left of an earlier run of the same name to be mistaken for this one's.
    std::filesystem::remove(trace);
    std::filesystem::remove(pidFile);
    // A signal injected at a call is not delivered where strace stops only at the calls it traces
    // (--seccomp-bpf): a held run is stopped at every call.
    const bool recorded = held() || !traced_.empty();
    std::string strace = "strace -f" + std::string(held() ? "" : " --seccomp-bpf") + " -q -o " +
                         shellQuote(recorded ? trace : "/dev/null") + " -e trace=clock_nanosleep" +
                         (held() ? "," + heldCall : "") + (traced_.empty() ? "" : "," + traced_) +
                         " -e inject=clock_nanosleep:retval=0";
    if (held()) {
      strace += " -e inject=" + heldCall + ":signal=SIGSTOP:" + heldAt_.substr(heldCall.size() + 1);
    }
    // A traced program cannot be checked for leaks; a build with the check leaves it out here.
    const std::string command =
        "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 exec " + strace + " sh -c " +
        shellQuote("echo $$ > " + shellQuote(pidFile) + "; exec " + shellQuote(VANTREL_BINARY));
    strace_ = spawnHeadless({"sh", "-c", command}, dir_ / "drive", dir_ / name_);
  }

  // Waits until the run is held at its call; false if it ends without.
  bool waitUntilHeld() {
    bool ended = false;
    waitUntil([&] { return stopped() || (ended = childEnded(strace_, end_)); });
    if (ended) strace_ = 0;
    return !ended && stopped();
  }

  // The run's process id, once it is held.
  pid_t pid() const {
    pid_t run = 0;
    std::ifstream(dir_ / (name_ + ".pid")) >> run;
    return run;
  }

  // Lets the held run go on.
  void release() const {
    if (const pid_t run = pid(); run > 0) kill(run, SIGCONT);
  }

  // Waits for the run to end; gives its exit status, -1 when it did not exit.
  int finish() {
    if (strace_ > 0) end_ = waitForChild(std::exchange(strace_, 0));
    return WIFEXITED(end_.status) ? WEXITSTATUS(end_.status) : -1;
  }

  std::string out() const { return dir_.read(name_); }
  std::string err() const { return dir_.read(name_ + ".err"); }
  // strace's record of the calls traced, a line each, led by the id of the thread that made it.
  std::string trace() const { return dir_.read(name_ + ".trace"); }

 private:
  bool held() const { return !heldAt_.empty(); }
  bool stopped() const { return trace().find("--- stopped by SIGSTOP ---") != std::string::npos; }

  const TempDir& dir_;
  std::string name_;
  std::string heldAt_;
  std::string traced_;
  pid_t strace_ = 0;
  ChildEnd end_;
};

// Runs vantrel to its end in this way; gives its exit status, its standard output in
// `dir/run` and its standard error in `dir/run.err`.
inline int runQuickly(const TempDir& dir) {
  QuickRun run(dir);
  run.start();
  return run.finish();
}

}  // namespace vantrel::test
