// Standard error writes its lines, except onto the terminal that shows the screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/console/posix_console_host.h"

namespace vantrel {
namespace {

// A pseudo-terminal whose terminal side is opened twice, as a screen and a standard error that
// both lead to it would be.
struct Terminal {
  Terminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    one = open(ptsname(master), O_RDWR | O_NOCTTY);
    other = open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~Terminal() {
    for (int fd : {one, other, master}) {
      if (fd >= 0) close(fd);
    }
  }
  // What reached the terminal before `marker`, which is written behind it: the terminal hands
  // bytes on asynchronously, so the marker tells when everything written before has arrived.
  std::string shownBefore(const std::string& marker) const {
    EXPECT_EQ(write(one, marker.data(), marker.size()), static_cast<ssize_t>(marker.size()));
    std::string bytes;
    while (bytes.size() < marker.size() ||
           bytes.compare(bytes.size() - marker.size(), marker.size(), marker) != 0) {
      pollfd watch{master, POLLIN, 0};
      if (poll(&watch, 1, -1) < 0 && errno != EINTR) break;
      char buffer[256];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes.substr(0, bytes.size() - marker.size());
  }
  int master = -1;
  int one = -1;
  int other = -1;
};

TEST(PosixStandardErrorTest, IsSilentOnTheScreensTerminalOnly) {
  Terminal screen;
  Terminal elsewhere;
  ASSERT_GE(screen.other, 0);
  ASSERT_GE(elsewhere.one, 0);

  PosixStandardError onTheScreen(screen.other, screen.one);
  EXPECT_TRUE(onTheScreen.isSilent());
  onTheScreen.writeLine("vantrel: a reason");
  EXPECT_EQ(screen.shownBefore("#"), "");

  PosixStandardError onAnotherTerminal(elsewhere.one, screen.one);
  EXPECT_FALSE(onAnotherTerminal.isSilent());
  onAnotherTerminal.writeLine("vantrel: a reason");
  // The terminal's output processing turns the line end into CR LF.
  EXPECT_EQ(elsewhere.shownBefore("#"), "vantrel: a reason\r\n");

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  for (int screenFd : {screen.one, -1}) {
    PosixStandardError toAPipe(pipeFds[1], screenFd);
    EXPECT_FALSE(toAPipe.isSilent());
    toAPipe.writeLine("vantrel: a reason");
    char buffer[64];
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0),
              "vantrel: a reason\n");
  }
  close(pipeFds[0]);
  close(pipeFds[1]);
}

}  // namespace
}  // namespace vantrel
