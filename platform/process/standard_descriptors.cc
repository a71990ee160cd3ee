/*
 * Process-wide setup through plain system calls, where a failure is passed over or answered with a
 * fallback.
 */
#include "platform/process/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace vantrel {

void openClosedStandardDescriptors() {
  // Going upward matters: with 0 and 1 both closed, open returns 0 first, then 1.
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the one just found closed.
    const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened != -1 && opened != descriptor) {
      dup2(opened, descriptor);
      close(opened);
    }
  }
}

void ignoreClosedPipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

std::string workingDirectory() {
  // Given null and 0, glibc allocates a buffer that fits, hence the free below.
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return ".";
  std::string directory = cwd;
  std::free(cwd);
  return directory;
}

}  // namespace vantrel
