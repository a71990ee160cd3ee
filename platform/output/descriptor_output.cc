/*
 * Both standard streams go through one unbuffered write(2) loop, which leaves the reason for a
 * failure in errno.
 */
#include "platform/output/descriptor_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace vantrel {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // If 3 of 10 bytes went out, the next turn offers the other 7.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::optional<std::string> writeStandardOutput(std::string_view text) {
  if (writeAll(STDOUT_FILENO, text)) return std::nullopt;
  // Read straight after the failed write, before another call can change errno.
  return std::string(std::strerror(errno));
}

void writeStandardError(std::string_view text) {
  writeAll(STDERR_FILENO, text);
}

}  // namespace vantrel
