// What the POSIX implementations of the file layer share: failing with the host's error code,
// and calling the system again when a signal interrupted it.
#pragma once

#include <cerrno>

#include "files/host_file_system.h"

namespace vantrel::posix {

[[noreturn]] inline void fail(int code) {
  throw HostError{code};
}
[[noreturn]] inline void failWithErrno() {
  fail(errno);
}

// Runs a system call until it is not interrupted by a signal.
template <typename Call>
auto retrying(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace vantrel::posix
