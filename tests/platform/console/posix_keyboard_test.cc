// The real keyboard over a pseudo-terminal: pending input is counted without being read, and a
// wait ends only on input beyond what was pending when it began, or woken by a resize.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/console/posix_console_host.h"
#include "support/hang_guard.h"

namespace vantrel {
namespace {

class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    termios mode{};
    tcgetattr(slave_, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave_, TCSANOW, &mode);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return slave_ >= 0; }
  // Closes the master side: the terminal hangs up.
  void hangUp() {
    close(master_);
    master_ = -1;
  }
  int terminal() const { return slave_; }
  // Types `keys` and returns once they are in the terminal's input queue: the pseudo-terminal
  // hands them on asynchronously.
  void type(const char* keys) const {
    const int before = queued();
    const auto length = static_cast<int>(std::strlen(keys));
    ASSERT_EQ(write(master_, keys, std::strlen(keys)), static_cast<ssize_t>(length));
    ASSERT_TRUE(test::waitUntil([&] { return queued() >= before + length; }));
  }

 private:
  int queued() const {
    int count = 0;
    return ioctl(slave_, FIONREAD, &count) == 0 ? count : -1;
  }

  int master_ = -1;
  int slave_ = -1;
};

constexpr std::int64_t MS = 1'000'000;
constexpr std::int64_t HANG_GUARD_NS =
    std::chrono::duration_cast<std::chrono::nanoseconds>(test::HANG_GUARD).count();

TEST(PosixKeyboardTest, CountsTypedKeysWithoutReadingThem) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  PosixClock clock;
  PosixKeyboard keyboard(pty.terminal(), clock);
  EXPECT_EQ(keyboard.pending(), 0u);
  pty.type("ab");
  EXPECT_EQ(keyboard.pending(), 2u);
  EXPECT_EQ(keyboard.pending(), 2u) << "counting must not consume";
  keyboard.readKey();
  EXPECT_EQ(keyboard.pending(), 1u);
  keyboard.discardPending();
  EXPECT_EQ(keyboard.pending(), 0u);
}

TEST(PosixKeyboardTest, AWaitEndsOnNewInputOnlyWithOrWithoutKeysTypedAhead) {
  for (const char* typedAhead : {"", "xy"}) {
    SCOPED_TRACE(std::string("typed ahead: \"") + typedAhead + "\"");
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    PosixClock clock;
    PosixKeyboard keyboard(pty.terminal(), clock);
    if (*typedAhead != '\0') pty.type(typedAhead);
    const std::size_t baseline = keyboard.pending();

    // No new key: the wait runs to its deadline, and not past it by much.
    std::int64_t start = clock.now();
    EXPECT_EQ(keyboard.waitForKey(baseline, start + 100 * MS), KeyWait::TimedOut);
    EXPECT_GE(clock.now(), start + 100 * MS);

    // A key typed during the wait ends it, and stays queued. (The deadline only guards against
    // a hang; the wait has no other way to end in time.)
    std::thread typist([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      pty.type("k");
    });
    start = clock.now();
    EXPECT_EQ(keyboard.waitForKey(baseline, start + HANG_GUARD_NS), KeyWait::Pressed);
    typist.join();
    EXPECT_EQ(keyboard.pending(), baseline + 1);
  }
}

TEST(PosixKeyboardTest, EachOfSeveralWaitsEndsOnItsOwnKeyWhileEarlierKeysStayQueued) {
  // As in a run: every pause ends on a key, which stays queued for the shell, so each later
  // pause starts with more keys queued than the one before.
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  PosixClock clock;
  PosixKeyboard keyboard(pty.terminal(), clock);
  for (std::size_t wait = 0; wait < 4; ++wait) {
    SCOPED_TRACE("wait " + std::to_string(wait + 1));
    const std::size_t baseline = keyboard.pending();
    ASSERT_EQ(baseline, 2 * wait);
    std::thread typist([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      pty.type("k");
    });
    EXPECT_EQ(keyboard.waitForKey(baseline, clock.now() + HANG_GUARD_NS), KeyWait::Pressed);
    typist.join();
    // A key typed between two waits is counted before the next one begins: it ends nothing.
    pty.type("j");
    const std::int64_t start = clock.now();
    EXPECT_EQ(keyboard.waitForKey(keyboard.pending(), start + 60 * MS), KeyWait::TimedOut);
    EXPECT_GE(clock.now(), start + 60 * MS);
  }
}

TEST(PosixKeyboardTest, AfterTheTerminalHangsUpEveryWaitEndsWithoutAKey) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  PosixClock clock;
  PosixKeyboard keyboard(pty.terminal(), clock);
  pty.type("x");
  EXPECT_EQ(keyboard.waitForKey(keyboard.pending(), clock.now() + 20 * MS), KeyWait::TimedOut);
  pty.hangUp();
  // A wait with a deadline runs to it; one without gives up at once instead of waiting forever.
  const std::int64_t start = clock.now();
  EXPECT_EQ(keyboard.waitForKey(keyboard.pending(), start + 50 * MS), KeyWait::TimedOut);
  EXPECT_GE(clock.now(), start + 50 * MS);
  EXPECT_EQ(keyboard.waitForKey(keyboard.pending(), -1), KeyWait::TimedOut);
  EXPECT_EQ(keyboard.waitForKey(keyboard.pending(), -1), KeyWait::TimedOut);
}

TEST(PosixKeyboardTest, AResizeWakesTheWaitItComesInOnceAndIsNoKey) {
  // What was there before the watch comes back after it.
  struct sigaction before {};
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGWINCH, &ignored, &before), 0);
  for (const char* typedAhead : {"", "xy"}) {
    SCOPED_TRACE(std::string("typed ahead: \"") + typedAhead + "\"");
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    PosixResizeWatch resizes;
    ASSERT_TRUE(resizes.install());
    PosixClock clock;
    PosixKeyboard keyboard(pty.terminal(), clock, resizes.wakeFd());
    if (*typedAhead != '\0') pty.type(typedAhead);
    const std::size_t baseline = keyboard.pending();
    EXPECT_FALSE(resizes.take());

    // Two resizes before the wait, then one from another thread during it: each wait that a
    // resize reaches ends woken, and the next one waits again.
    raise(SIGWINCH);
    raise(SIGWINCH);
    EXPECT_EQ(keyboard.waitForKey(baseline, clock.now() + HANG_GUARD_NS), KeyWait::Woken);
    EXPECT_TRUE(resizes.take());
    EXPECT_FALSE(resizes.take()) << "told once";
    std::thread resizer([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      kill(getpid(), SIGWINCH);
    });
    EXPECT_EQ(keyboard.waitForKey(baseline, clock.now() + HANG_GUARD_NS), KeyWait::Woken);
    resizer.join();
    EXPECT_TRUE(resizes.take());
    const std::int64_t start = clock.now();
    EXPECT_EQ(keyboard.waitForKey(baseline, start + 50 * MS), KeyWait::TimedOut);
    EXPECT_GE(clock.now(), start + 50 * MS);
    EXPECT_EQ(keyboard.pending(), baseline) << "a resize types nothing";

    resizes.restore();
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGWINCH, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    EXPECT_EQ(resizes.wakeFd(), -1);
  }
  sigaction(SIGWINCH, &before, nullptr);
}

}  // namespace
}  // namespace vantrel
