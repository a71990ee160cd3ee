#include "platform/process/drive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

namespace vantrel {
namespace {

// How often a waiting run tries the lock again.
constexpr long RETRY_NANOSECONDS = 50'000'000;

// A line for the sysop on standard error; a failure to write it changes nothing.
void tell(std::string_view line) {
  std::string text = "vantrel: ";
  text += line;
  text += '\n';
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t put = write(STDERR_FILENO, rest.data(), rest.size());
    if (put > 0) {
      rest.remove_prefix(static_cast<std::size_t>(put));
    } else if (put == -1 && errno != EINTR) {
      return;
    }
  }
}

void tellUnlocked(int code) {
  tell(std::string("this drive cannot be locked (") + std::strerror(code) +
       "): running without the lock");
}

// The process that holds a lock on the file open as `handle`, as /proc/locks shows it.
std::optional<long> lockHolder(int handle) {
  struct stat info {};
  if (fstat(handle, &info) != 0) return std::nullopt;
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return std::nullopt;
  std::optional<long> holder;
  char line[256];
  while (!holder && std::fgets(line, sizeof line, locks) != nullptr) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters' lines hold "->".
    char kind[16], mode[16], access[16];
    long pid = 0;
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    if (std::strstr(line, "->") != nullptr) continue;
    if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%lu", kind, mode, access, &pid, &major,
                    &minor, &inode) == 7 &&
        major == ::major(info.st_dev) && minor == ::minor(info.st_dev) && inode == info.st_ino) {
      holder = pid;
    }
  }
  std::fclose(locks);
  return holder;
}

std::string heldBy(int handle) {
  const std::optional<long> holder = lockHolder(handle);
  return holder ? " (process " + std::to_string(*holder) + " holds its lock)" : "";
}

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
  if (flock(handle_, LOCK_EX | LOCK_NB) == 0) {
    held_ = true;
    return true;
  }
  if (errno == EWOULDBLOCK) return false;
  tellUnlocked(errno);
  return true;
}

void DriveLock::waitFor(unsigned waitSeconds) {
  const std::string holder = heldBy(handle_);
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
