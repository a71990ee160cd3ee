// The built vantrel started without the memory it needs: under a small address-space limit
// (ulimit -v) and on a terminal of 30000 by 30000 cells. It ends with the "Out of memory" text
// and exit status 0, never by a signal. An AddressSanitizer build reserves far more address
// space than any such limit allows, so there these tests are skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <regex>
#include <string>

#include "support/hang_guard.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using test::TempDir;

// Both sanitizers reserve shadow memory far beyond any small limit of the address space.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SHADOW_MEMORY = true;
#else
constexpr bool SHADOW_MEMORY = false;
#endif

const std::regex OUT_OF_MEMORY_TEXT(
    "\r\nOut of memory in module VANTREL at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
constexpr std::string_view BANNER = "Vantrel v1.7 (c) 2026 The Vantrel team\r\n";

// Starts the program in `drive` in a session of its own, its address space limited to `limit`
// bytes, with the descriptors `in`, `out` and `err` as its standard ones.
pid_t startLimited(const std::string& drive, rlim_t limit, int in, int out, int err) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const rlimit space{limit, limit};
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(drive.c_str()) != 0 ||
      setrlimit(RLIMIT_AS, &space) != 0) {
    _exit(126);
  }
  execl(VANTREL_BINARY, VANTREL_BINARY, static_cast<char*>(nullptr));
  _exit(127);
}

struct Outcome {
  int status = 0;
  std::string output;
  bool started = false;  // the banner came: the run got past its start (and was then ended)

  // The loader could not map the program's libraries: the program itself never ran.
  bool loaderRefused() const {
    return WIFEXITED(status) && WEXITSTATUS(status) == 127 && output.empty();
  }
  bool outOfMemory() const {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::regex_match(output, OUT_OF_MEMORY_TEXT);
  }
};

// One headless run under the limit; once the banner shows that the run has begun, the rest of
// it is of no interest, and it is ended.
Outcome runHeadlessLimited(const TempDir& dir, rlim_t limit) {
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) return {};
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = startLimited((dir / "drive").string(), limit, in, pipe[1], err);
  close(pipe[1]);
  close(in);
  close(err);
  Outcome outcome;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(pipe[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    outcome.output.append(buffer, static_cast<std::size_t>(got));
    if (outcome.output.rfind(BANNER, 0) == 0) {
      outcome.started = true;
      kill(pid, SIGKILL);
      break;
    }
  }
  close(pipe[0]);
  while (waitpid(pid, &outcome.status, 0) == -1 && errno == EINTR) {
  }
  return outcome;
}

// From the smallest limit under which the program is loaded at all up to the first under which
// its run begins: every limit in between ends in the "Out of memory" text, whichever of its
// first allocations fails (the exception that reports it included).
TEST(OutOfMemoryTest, EverySmallAddressSpaceEndsInTheOutOfMemoryText) {
  if (SHADOW_MEMORY) GTEST_SKIP() << "the sanitizer's shadow memory exceeds any small limit";
  TempDir dir;
  dir.makeDirectory("drive/qx/work");
  constexpr rlim_t STEP = 4096;
  rlim_t refused = 64 * 1024;
  rlim_t loaded = 256 * 1024 * 1024;
  // Too small even to load the program (the kernel or the loader gives up), and enough to run.
  const auto reachesTheProgram = [&](rlim_t limit) {
    const Outcome outcome = runHeadlessLimited(dir, limit);
    return outcome.started || outcome.outOfMemory();
  };
  ASSERT_FALSE(reachesTheProgram(refused));
  ASSERT_TRUE(runHeadlessLimited(dir, loaded).started);
  while (loaded - refused > STEP) {
    const rlim_t middle = (refused + loaded) / 2 / STEP * STEP;
    (reachesTheProgram(middle) ? loaded : refused) = middle;
  }
  int outOfMemory = 0;
  for (rlim_t limit = loaded;; limit += STEP) {
    ASSERT_LT(limit, loaded + 4096 * STEP) << "the run never began";
    const Outcome outcome = runHeadlessLimited(dir, limit);
    if (outcome.started) break;
    EXPECT_TRUE(outcome.outOfMemory() || outcome.loaderRefused())
        << "limit " << limit << ": status " << outcome.status << ", output " << outcome.output;
    if (outcome.outOfMemory()) ++outOfMemory;
  }
  // On this host the program is loaded some pages before its run can begin.
  EXPECT_GT(outOfMemory, 0);
}

// A terminal of 30000 by 30000 cells needs 1.8 GB for the screen's cells alone. Standard input
// and output are the terminal, so the failure text asks for a key and waits for it; with the
// terminal as the controlling one and without (`setsid -w vantrel` typed in it).
class HugeTerminalTest : public ::testing::TestWithParam<bool> {};

TEST_P(HugeTerminalTest, EndsInTheOutOfMemoryTextAndWaitsForAKey) {
  if (SHADOW_MEMORY) GTEST_SKIP() << "the sanitizer's shadow memory exceeds the limit";
  const bool controlling = GetParam();
  TempDir dir;
  dir.makeDirectory("drive/qx/work");
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  char name[128];
  ASSERT_EQ(ptsname_r(master, name, sizeof name), 0);
  const winsize huge{30000, 30000, 0, 0};
  ASSERT_EQ(ioctl(master, TIOCSWINSZ, &huge), 0);

  const pid_t pid = fork();
  if (pid == 0) {
    // A session leader opening a terminal without O_NOCTTY makes it its controlling terminal.
    const int terminal = setsid() < 0 ? -1 : open(name, O_RDWR | (controlling ? 0 : O_NOCTTY));
    if (terminal < 0) _exit(126);
    const rlimit space{1024 * 1024 * 1024, 1024 * 1024 * 1024};
    // The program's own line ends, not the terminal's ("\n" made "\r\n"), reach the test.
    struct termios mode {};
    if (tcgetattr(terminal, &mode) != 0) _exit(126);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (tcsetattr(terminal, TCSANOW, &mode) != 0) _exit(126);
    if (dup2(terminal, 0) < 0 || dup2(terminal, 1) < 0 || dup2(terminal, 2) < 0 ||
        chdir((dir / "drive").c_str()) != 0 || setrlimit(RLIMIT_AS, &space) != 0) {
      _exit(126);
    }
    execl(VANTREL_BINARY, VANTREL_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);

  // Everything the program writes, until it has closed the terminal. Once the prompt shows, a
  // key is typed each time the program has said nothing for a while: it empties the keyboard
  // just before it reads, so a key typed earlier can be emptied away, never one after.
  std::string output;
  bool prompted = false;
  const bool ended = test::waitUntil([&] {
    pollfd watch{master, POLLIN, 0};
    if (poll(&watch, 1, 100) == 0) {
      // Once the program has ended the key has nowhere to go, which is no failure.
      if (prompted && write(master, "k", 1) < 0) return false;
      return false;
    }
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) return true;  // EIO: no one has the terminal open any more
    output.append(buffer, static_cast<std::size_t>(got));
    prompted = output.find("Hit any key to return to system") != std::string::npos;
    return false;
  });
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  ASSERT_TRUE(ended) << output;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_TRUE(std::regex_search(output, OUT_OF_MEMORY_TEXT)) << output;
  EXPECT_TRUE(prompted) << output;
  EXPECT_EQ(output.find("terminate called"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Terminals, HugeTerminalTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& each) {
                           return each.param ? "Controlling" : "NotControlling";
                         });

}  // namespace
}  // namespace vantrel
