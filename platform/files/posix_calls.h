// What the POSIX implementations of the file layer share: failing with the host's error code,
// and calling the system again when a signal interrupted it.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "files/host/host_file_system.h"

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

// pread and pwrite as the bare system calls, where the host takes the offset whole. The C
// library's own are thread-cancellation points: once a process has a second thread they wrap
// each call in two atomic updates of the calling thread's cancellation state, which the merge
// pays hundreds of thousands of times while its read-ahead and write-behind threads run. This
// program never cancels a thread.
//
// A build under a sanitizer calls the C library's, which the sanitizers watch: a bare system
// call would hide from them what it reads and writes. The compilers tell of AddressSanitizer and
// ThreadSanitizer; the build defines VANTREL_SANITIZED for every sanitizer it turns on
// (UndefinedBehaviorSanitizer has no macro of its own).
#if defined(VANTREL_SANITIZED) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANTREL_BLOCK_CALLS_WATCHED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define VANTREL_BLOCK_CALLS_WATCHED 1
#endif
#endif
#if !defined(VANTREL_BLOCK_CALLS_WATCHED) && defined(SYS_pread64) && defined(SYS_pwrite64) && \
    __SIZEOF_POINTER__ == 8
#define VANTREL_BLOCK_CALLS_BARE 1
#endif

inline ssize_t readAtOffset(int fd, void* buffer, std::size_t size, off_t offset) {
#ifdef VANTREL_BLOCK_CALLS_BARE
  return static_cast<ssize_t>(syscall(SYS_pread64, fd, buffer, size, offset));
#else
  return pread(fd, buffer, size, offset);
#endif
}
inline ssize_t writeAtOffset(int fd, const void* bytes, std::size_t size, off_t offset) {
#ifdef VANTREL_BLOCK_CALLS_BARE
  return static_cast<ssize_t>(syscall(SYS_pwrite64, fd, bytes, size, offset));
#else
  return pwrite(fd, bytes, size, offset);
#endif
}

}  // namespace vantrel::posix
