#include "platform/process/drive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/output/descriptor_output.h"

namespace vantrel {
namespace {

// How often a waiting run tries the lock again.
constexpr long RETRY_NANOSECONDS = 50'000'000;

// A line for the sysop on standard error; a failure to write it changes nothing.
void tell(std::string_view line) {
  std::string text = "vantrel: ";
  text += line;
  text += '\n';
  writeStandardError(text);
}

void tellUnlocked(int code) {
  tell(std::string("this drive cannot be locked (") + std::strerror(code) +
       "): running without the lock");
}

// Who holds the lock: a flock(2) lock has no holder the kernel reports (F_GETLK sees only fcntl
// locks, and /proc/locks shows the process that took it, which may have handed it on and gone), so
// the line names no process and tells the sysop where to look.
constexpr std::string_view HELD_BY =
    " (another process holds the drive's lock; lslocks, or fuser -v on the drive's root, shows "
    "which)";

timespec now() {
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return time;
}

}  // namespace

DriveLock::DriveLock(const std::string& root, unsigned waitSeconds) {
  handle_ = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle_ == -1) {
    tellUnlocked(errno);
    return;
  }
  if (!tryLock()) waitFor(waitSeconds);
}

bool DriveLock::tryLock() {
  if (flock(handle_, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  tellUnlocked(errno);
  return true;
}

void DriveLock::waitFor(unsigned waitSeconds) {
  const std::string holder(HELD_BY);
  const std::string seconds =
      std::to_string(waitSeconds) + (waitSeconds == 1 ? " second" : " seconds");
  if (waitSeconds > 0)
    tell("waiting up to " + seconds + " for another run on this drive to end" + holder);
  timespec deadline = now();
  deadline.tv_sec += static_cast<time_t>(waitSeconds);
  for (;;) {
    const timespec at = now();
    if (at.tv_sec > deadline.tv_sec ||
        (at.tv_sec == deadline.tv_sec && at.tv_nsec >= deadline.tv_nsec))
      break;
    timespec pause{0, RETRY_NANOSECONDS};
    while (nanosleep(&pause, &pause) == -1 && errno == EINTR) {
    }
    if (tryLock()) return;
  }
  gaveUp_ = true;
  const std::string waited = waitSeconds > 0 ? "after " + seconds : "without";
  tell("gave up " + waited + " waiting for another run on this drive" + holder +
       ": nothing was done");
}

DriveLock::~DriveLock() {
  // Closing the directory drops the lock.
  if (handle_ != -1) close(handle_);
}

}  // namespace vantrel
