/*
 * Takes an exclusive flock on the root directory and keeps its descriptor open for the object's
 * lifetime. The constructor first tries without blocking, so that it can tell of the wait before
 * it blocks. A failure to open or lock is told on standard error and leaves held_ false rather
 * than throwing.
 */
#include "files/drive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace vantrel {
namespace {

// A line for the sysop on standard error; a failure to write it changes nothing.
void tell(std::string_view line) {
  std::string text = "vantrel: ";
  text += line;
  text += '\n';
  std::string_view rest = text;
  while (!rest.empty()) {
    // write may take only part of the text, so the loop goes on with the rest, and tries again
    // after EINTR.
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

}  // namespace

DriveLock::DriveLock(const std::string& root) {
  handle_ = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle_ == -1) {
    tellUnlocked(errno);
    return;
  }
  if (flock(handle_, LOCK_EX | LOCK_NB) == 0) {
    held_ = true;
    return;
  }
  if (errno == EWOULDBLOCK) {
    tell("waiting for another run on this drive to end");
    int result;
    // A signal can interrupt the wait; asking again keeps that from counting as a failure to lock.
    while ((result = flock(handle_, LOCK_EX)) == -1 && errno == EINTR) {
    }
    if (result == 0) {
      held_ = true;
      return;
    }
  }
  tellUnlocked(errno);
}

DriveLock::~DriveLock() {
  // Closing the directory drops the lock.
  if (handle_ != -1) close(handle_);
}

}  // namespace vantrel
