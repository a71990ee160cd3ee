#include "platform/console/posix_resize_watch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vantrel {

namespace {

// Read and written by the handler, which may run on any of the run's threads.
std::atomic<bool> g_resized{false};
std::atomic<int> g_wakeWriteFd{-1};
// Handlers between their look at the pipe and their write: the pipe is closed only without any.
std::atomic<int> g_handlersWriting{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

struct sigaction g_previous;

// The flag first, then the byte: a wait woken by the byte finds the flag already set.
extern "C" void onResize(int) {
  const int savedErrno = errno;
  g_resized.store(true);
  g_handlersWriting.fetch_add(1);
  const int fd = g_wakeWriteFd.load();
  if (fd >= 0) {
    const char byte = 0;
    // A full pipe already holds a wake; the byte is not needed.
    [[maybe_unused]] const ssize_t ignored = write(fd, &byte, 1);
  }
  g_handlersWriting.fetch_sub(1);
  errno = savedErrno;
}

}  // namespace

void drainWakeFd(int fd) {
  char bytes[64];
  for (;;) {
    const ssize_t got = read(fd, bytes, sizeof bytes);
    if (got > 0 || (got < 0 && errno == EINTR)) continue;
    return;
  }
}

bool PosixResizeWatch::install() {
  if (installed_) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  readFd_ = fds[0];
  writeFd_ = fds[1];
  g_resized.store(false);
  g_wakeWriteFd.store(writeFd_);
  struct sigaction action {};
  action.sa_handler = onResize;
  sigemptyset(&action.sa_mask);
  // Calls that can be restarted are: a resize is told through the flag and the pipe only.
  action.sa_flags = SA_RESTART;
  if (sigaction(SIGWINCH, &action, &g_previous) != 0) {
    g_wakeWriteFd.store(-1);
    close(readFd_);
    close(writeFd_);
    readFd_ = writeFd_ = -1;
    return false;
  }
  installed_ = true;
  return true;
}

void PosixResizeWatch::restore() {
  if (!installed_) return;
  installed_ = false;
  sigaction(SIGWINCH, &g_previous, nullptr);
  g_wakeWriteFd.store(-1);
  // A handler on another thread may still be about to write; its descriptor must stay until then.
  while (g_handlersWriting.load() != 0) {
  }
  close(readFd_);
  close(writeFd_);
  readFd_ = writeFd_ = -1;
}

bool PosixResizeWatch::take() {
  return installed_ && g_resized.exchange(false);
}

}  // namespace vantrel
