// The built vantrel run headless under strace and stopped (SIGSTOP) at a call of the test's
// choosing, so that the test changes the drive while the run certainly stands there, however
// slow the machine, and then lets it go on.
#pragma once

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "faults/child_process.h"
#include "support/hang_guard.h"
#include "support/tmux.h"

namespace vantrel::test {

class StoppedRun {
 public:
  // Starts the run in `drive`, to be stopped at the first call of `call` (as strace names it):
  // the signal is delivered as the call returns. Its standard output and error go to `dir/out`
  // and `dir/out.err`, strace's record to `dir/trace`.
  StoppedRun(const std::filesystem::path& dir, const std::filesystem::path& drive,
             const std::string& call)
      : dir_(dir) {
    strace_ = spawnHeadless(
        {"strace", "-q", "-o", (dir / "trace").string(), "-e", "trace=" + call, "-e",
         "inject=" + call + ":signal=SIGSTOP:when=1", "sh", "-c",
         // A traced program cannot be checked for leaks.
         "echo $$ > " + shellQuote((dir / "pid").string()) +
             "; export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0; exec " +
             shellQuote(VANTREL_BINARY)},
        drive, dir / "out");
  }
  ~StoppedRun() {
    if (strace_ > 0) finish();
  }
  StoppedRun(const StoppedRun&) = delete;
  StoppedRun& operator=(const StoppedRun&) = delete;

  // Waits until the run is stopped at the call; false when it ended without.
  bool waitUntilStopped() const {
    waitUntil([&] {
      const std::string text = trace();
      return text.find(STOPPED) != std::string::npos || text.find("+++ ") != std::string::npos;
    });
    stopped_ = trace().find(STOPPED) != std::string::npos;
    return stopped_;
  }

  // Lets the run go on and waits for it to end: its exit status, -1 when it did not exit.
  int finish() {
    pid_t run = 0;
    std::ifstream(dir_ / "pid") >> run;
    // Only a run seen stopped is still there to be signalled.
    if (stopped_ && run > 0) kill(run, SIGCONT);
    const ChildEnd end = waitForChild(strace_);
    strace_ = -1;
    return WIFEXITED(end.status) ? WEXITSTATUS(end.status) : -1;
  }

  std::string out() const { return read("out"); }
  std::string err() const { return read("out.err"); }
  std::string trace() const { return read("trace"); }

 private:
  inline static const std::string STOPPED = "--- stopped by SIGSTOP ---";

  std::string read(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path dir_;
  pid_t strace_ = -1;
  mutable bool stopped_ = false;
};

}  // namespace vantrel::test
