// The bounding set emptied in a child process of the test, with the kernel's /proc, with none
// mounted, and with another file system over /proc whose status says the set is already empty:
// each time nothing is left in it. Needs CAP_SETPCAP, and CAP_SYS_ADMIN for a mount namespace
// of the child's own; skipped elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/capability.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/capabilities/posix_capabilities.h"

namespace vantrel {
namespace {

enum class Proc { Kernel, None, Lying };

constexpr int SET_UP_FAILED = 77;

// In a mount namespace of the child's own, never shared back: /proc as `proc` says.
bool setUpProc(Proc proc) {
  if (proc == Proc::Kernel) return true;
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return false;
  if (mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0) return false;
  if (proc == Proc::None) return true;
  constexpr const char* STATUS = "Name:\tvantrel\nCapBnd:\t0000000000000000\nCapAmb:\t0\n";
  if (mkdir("/proc/thread-self", 0755) != 0) return false;
  const int fd = open("/proc/thread-self/status", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const auto size = static_cast<ssize_t>(std::strlen(STATUS));
  const bool written = fd >= 0 && write(fd, STATUS, static_cast<std::size_t>(size)) == size;
  return close(fd) == 0 && written;
}

// How the child ended: 0 with the set empty, 1 when emptyBoundingSet said it was not, 2 when a
// capability is left in it.
int emptiedUnder(Proc proc) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!setUpProc(proc)) _exit(SET_UP_FAILED);
    const bool said = posix::emptyBoundingSet();
    for (int capability = 0; capability < 64; ++capability) {
      const int held = prctl(PR_CAPBSET_READ, capability, 0, 0, 0);
      if (held < 0) break;
      if (held != 0) _exit(2);
    }
    _exit(said ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(PosixCapabilitiesTest, BoundingSetEmptiedWhateverProcShows) {
  if (!posix::hasEffectiveCapability(CAP_SETPCAP) || !posix::hasEffectiveCapability(CAP_SYS_ADMIN))
    GTEST_SKIP() << "needs CAP_SETPCAP and CAP_SYS_ADMIN";
  struct Case {
    const char* name;
    Proc proc;
  };
  const std::vector<Case> cases = {
      {"the kernel's /proc", Proc::Kernel},
      {"no /proc", Proc::None},
      {"a file system over /proc that says the set is empty", Proc::Lying},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int end = emptiedUnder(c.proc);
    if (end == SET_UP_FAILED) GTEST_SKIP() << "cannot mount over /proc in a namespace of its own";
    EXPECT_EQ(end, 0);
  }
}

}  // namespace
}  // namespace vantrel
