// The built vantrel run by strace in a terminal and held in its first pause: strace stops it
// (SIGSTOP) as it begins to wait for a key there (its first wait for input), so that a test types
// its key (or resizes the terminal) while that pause is certainly on, however slow the machine,
// and then lets it go. It may be held once more at a later call of the test's choosing. strace's
// record of the run's waits and writes then tells how the held pause ended.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/hang_guard.h"
#include "support/tmux.h"

namespace vantrel::test {

inline bool straceRuns() {
  return std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0;
}

class HeldRun {
 public:
  // The run's files go into `dir`: strace's record and the run's process id. `alsoHeldAt` names
  // one more call to hold the run at, as strace's injection spells it without the signal (for
  // instance "unlinkat:when=2", the second deletion); empty for none.
  explicit HeldRun(const std::filesystem::path& dir, std::string alsoHeldAt = {})
      : trace_(dir / "held.trace"),
        pidFile_(dir / "held.pid"),
        alsoHeldAt_(std::move(alsoHeldAt)) {}
  ~HeldRun() {
    // A test that stopped early must not leave the run stopped.
    if (releases_ == 0 || releases_ < stops()) release();
  }
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  // The shell command that runs vantrel (from the current directory) in this way. (A traced
  // program cannot be checked for leaks; a build with the check leaves it out there.)
  std::string command() const {
    const std::string alsoHeldAtCall = alsoHeldAt_.substr(0, alsoHeldAt_.find(':'));
    const std::string alsoHeld = alsoHeldAt_.empty()
                                     ? ""
                                     : " -e inject=" + alsoHeldAtCall + ":signal=SIGSTOP:" +
                                           alsoHeldAt_.substr(alsoHeldAtCall.size() + 1);
    return "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -q -o " +
           shellQuote(trace_.string()) + " -e trace=write," + WAITS +
           ",ppoll,select,pselect6,clock_nanosleep,nanosleep,restart_syscall" +
           (alsoHeldAt_.empty() ? "" : "," + alsoHeldAtCall) + " -e inject=" + WAITS +
           ":signal=SIGSTOP:when=1" + alsoHeld + " sh -c " +
           shellQuote("echo $$ > " + shellQuote(pidFile_.string()) + "; exec " +
                      shellQuote(VANTREL_BINARY));
  }

  // Waits until the run is stopped in its first pause (or, for `stop` 2, at the further call);
  // false if it ends without.
  bool waitUntilHeld(int stop = 1) const {
    waitUntil([&] { return stops() >= stop || trace().find("+++ ") != std::string::npos; });
    return stops() >= stop;
  }

  // Waits until `count` keys are queued on the run's terminal, unread; false if they never are.
  bool waitUntilQueued(int count) const {
    const std::string terminal = "/proc/" + std::to_string(pid()) + "/fd/0";
    const int fd = open(terminal.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool queued = waitUntil([&] {
      int queuedNow = 0;
      return ioctl(fd, FIONREAD, &queuedNow) == 0 && queuedNow >= count;
    });
    close(fd);
    return queued;
  }

  // The mode of the run's terminal (its standard input) while it is held; false if unknown.
  bool terminalMode(struct termios& mode) const {
    const std::string terminal = "/proc/" + std::to_string(pid()) + "/fd/0";
    const int fd = open(terminal.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool known = tcgetattr(fd, &mode) == 0;
    close(fd);
    return known;
  }

  // Lets the run go on from where it is held.
  void release() {
    ++releases_;
    const pid_t run = pid();
    if (run > 0) kill(run, SIGCONT);
  }

  // The calls the run made once let go, one line each (signals left out).
  std::vector<std::string> callsAfterRelease() const {
    const std::string text = trace();
    const std::size_t stop = text.find(STOPPED);
    std::vector<std::string> calls;
    if (stop == std::string::npos) return calls;
    std::istringstream lines(text.substr(stop + STOPPED.size()));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.rfind("---", 0) != 0 && line.rfind("+++", 0) != 0)
        calls.push_back(line);
    }
    return calls;
  }

  // True when the key ended the held pause at once: the run's next call was a write (the next
  // report), not another wait. The wait that was held comes back with the key when it is resumed
  // after the stop (poll(2)), or came back interrupted before the stop (an epoll wait), and the
  // key was then counted at once.
  bool heldPauseEndedOnTheKey() const {
    const std::vector<std::string> calls = callsAfterRelease();
    const std::size_t next = !calls.empty() && calls[0].rfind("write(", 0) != 0 &&
                                     calls[0].find(") = 1") != std::string::npos
                                 ? 1
                                 : 0;
    return calls.size() > next && calls[next].rfind("write(", 0) == 0;
  }

  std::string trace() const {
    std::ifstream in(trace_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  inline static const std::string STOPPED = "--- stopped by SIGSTOP ---";
  // The calls a pause waits for a key in: its watch of the terminal, or poll(2) without one.
  inline static const std::string WAITS = "epoll_wait,epoll_pwait,poll";

  // How many times the run has been stopped so far.
  int stops() const {
    const std::string text = trace();
    int count = 0;
    for (std::size_t at = text.find(STOPPED); at != std::string::npos;
         at = text.find(STOPPED, at + 1)) {
      ++count;
    }
    return count;
  }

  pid_t pid() const {
    pid_t run = 0;
    std::ifstream(pidFile_) >> run;
    return run;
  }

  std::filesystem::path trace_;
  std::filesystem::path pidFile_;
  std::string alsoHeldAt_;
  int releases_ = 0;
};

}  // namespace vantrel::test
