// DOS file sharing on the host: the kernel's file leases. A write lease can be taken only while
// no other process has the file open, and another process's open of a leased file waits until
// the holder lets go (at most the host's lease break time), so a file held so can neither be
// written by another process nor be in use by one when it is removed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "platform/files/posix_board_rights.h"
#include "platform/files/posix_calls.h"
#include "platform/files/posix_file_system.h"

namespace vantrel {
namespace {

using posix::fail;
using posix::failWithErrno;
using posix::retrying;
using Clock = std::chrono::steady_clock;

// The kernel tells a lease's holder with SIGIO that another process opens its file, and SIGIO
// ends a process by default. The run asks for the lease's state where it decides instead.
void ignoreLeaseSignal() {
  static const bool ignored = [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return sigaction(SIGIO, &ignore, nullptr) == 0;
  }();
  static_cast<void>(ignored);
}

// How long the kernel lets another process's open wait for a lease before it ends the lease:
// /proc/sys/fs/lease-break-time, in seconds; 0 when it cannot be read.
Clock::duration leaseBreakTime() {
  static const long seconds = [] {
    long value = 0;
    if (std::FILE* file = std::fopen("/proc/sys/fs/lease-break-time", "re")) {
      if (std::fscanf(file, "%ld", &value) != 1 || value < 0) value = 0;
      std::fclose(file);
    }
    return value;
  }();
  return std::chrono::seconds(seconds);
}

// Takes the write lease of `fd`: 0, or the errno of the refusal (EAGAIN: another process has
// the file open).
int takeLease(int fd) {
  ignoreLeaseSignal();
  return fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 0 : errno;
}

// Opens the regular file `at` names to look at who else has it open: never through a link, never
// waiting, without touching its access time where the run may ask that. -1 when it is no regular
// file or cannot be opened: then nothing tells. A lease of another's refuses the open: in use.
int openToLook(const PathPlace& at) {
  struct stat entry {};
  if (fstatat(at.directory, at.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == -1 ||
      !S_ISREG(entry.st_mode)) {
    return -1;
  }
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = retrying([&] { return openat(at.directory, at.name.c_str(), flags | O_NOATIME); });
  if (fd == -1 && errno == EPERM) {
    fd = retrying([&] { return openat(at.directory, at.name.c_str(), flags); });
  }
  if (fd == -1) {
    if (errno == EWOULDBLOCK) fail(HostError::IN_USE);
    return -1;
  }
  struct stat opened {};
  if (fstat(fd, &opened) == -1 || !S_ISREG(opened.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The descriptor of openToLook, with its lease where the host gives one; closing it lets go of
// both. Throws IN_USE when another process has the file open.
UniqueFd lookAtSharing(const PathPlace& at) {
  UniqueFd look(openToLook(at));
  if (look.get() >= 0 && takeLease(look.get()) == EAGAIN) fail(HostError::IN_USE);
  return look;
}

}  // namespace

void PosixFileSystem::removeFile(const std::string& path) {
  PathPlace at = place(path, false);
  if (const int refused = boardRefusesDeleting(rights_, at.directory, at.name)) fail(refused);
  // Held alone while its name goes: nobody has it open, and nobody opens it meanwhile.
  const UniqueFd look = lookAtSharing(at);
  if (retrying([&] { return unlinkat(at.directory, at.name.c_str(), 0); }) == -1) failWithErrno();
}

void PosixFileSystem::checkNotInUse(const std::string& path) {
  lookAtSharing(place(path, false));
}

void PosixFileSystem::removeOpenFile(const std::string& path, HostFile file) {
  // Where the entry leads, as the run's rights follow it; then the entry itself goes.
  const PathPlace leads = place(path, true);
  struct stat named {};
  struct stat opened {};
  if (fstatat(leads.directory, leads.name.c_str(), &named, leads.atNoFollow) == -1) {
    failWithErrno();
  }
  if (fstat(file.handle, &opened) == -1) failWithErrno();
  if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) fail(ENOENT);
  const PathPlace at = place(path, false);
  if (const int refused = boardRefusesDeleting(rights_, at.directory, at.name)) fail(refused);
  if (retrying([&] { return unlinkat(at.directory, at.name.c_str(), 0); }) == -1) failWithErrno();
}

void PosixFileSystem::truncateFile(HostFile file, std::uint64_t length) {
  if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) fail(EOVERFLOW);
  if (retrying([&] { return ftruncate(file.handle, static_cast<off_t>(length)); }) == -1) {
    failWithErrno();
  }
}

int PosixFileSystem::holdAlone(HostFile file) {
  const int refused = takeLease(file.handle);
  if (refused == EAGAIN) fail(HostError::IN_USE);
  if (refused != 0) return refused;
  remember(file);
  return 0;
}

void PosixFileSystem::remember(HostFile file) {
  struct stat info {};
  if (fstat(file.handle, &info) == -1) info = {};
  const std::lock_guard<std::mutex> guard(heldLock_);
  held_.push_back({file.handle, Clock::now(), static_cast<std::uint64_t>(info.st_dev),
                   static_cast<std::uint64_t>(info.st_ino)});
}

bool PosixFileSystem::forgetHeld(HostFile file) {
  const std::lock_guard<std::mutex> guard(heldLock_);
  return std::erase_if(held_, [&](const Held& held) { return held.handle == file.handle; }) != 0;
}

Sharing PosixFileSystem::sharing(HostFile file) {
  Clock::time_point since;
  {
    const std::lock_guard<std::mutex> guard(heldLock_);
    const auto found = std::find_if(held_.begin(), held_.end(),
                                    [&](const Held& held) { return held.handle == file.handle; });
    if (found == held_.end()) return Sharing::Unknown;
    since = found->since;
  }
  // While another process waits, the lease tells what it will become (F_UNLCK, or F_RDLCK for a
  // reader): the kernel ends it no sooner than the break time after the wait began, which is
  // after the lease was taken, so it holds for certain well within that time of its taking.
  const int lease = fcntl(file.handle, F_GETLEASE);
  if (lease == F_WRLCK) return Sharing::Alone;
  if (lease == -1 || Clock::now() - since >= leaseBreakTime() / 2) return Sharing::Unknown;
  return Sharing::Wanted;
}

bool PosixFileSystem::releaseAlone(HostFile file) {
  if (!forgetHeld(file)) return false;
  // Refused when there is no lease any more: the kernel ended it.
  return fcntl(file.handle, F_SETLEASE, F_UNLCK) == 0;
}

bool PosixFileSystem::waitAlone(HostFile file) {
  forgetHeld(file);
  const Clock::time_point until = Clock::now() + leaseBreakTime();
  for (;;) {
    const int refused = takeLease(file.handle);
    if (refused == 0) {
      remember(file);
      return true;
    }
    if (refused != EAGAIN || Clock::now() >= until) return false;
    const timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace vantrel
