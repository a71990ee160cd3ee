// Resizes of the terminal (SIGWINCH), noticed by the run: a flag that tells a resize happened,
// and a pipe whose read end wakes a wait for a key.
#pragma once

namespace vantrel {

// One per process. The signal handler only sets the flag and writes a byte into the pipe.
class PosixResizeWatch {
 public:
  PosixResizeWatch() = default;
  ~PosixResizeWatch() { restore(); }
  PosixResizeWatch(const PosixResizeWatch&) = delete;
  PosixResizeWatch& operator=(const PosixResizeWatch&) = delete;

  // Makes the pipe and installs the handler; false when the host gives neither.
  bool install();
  // Puts the disposition of SIGWINCH back as it was and closes the pipe. Safe to call again.
  void restore();
  // Readable after a resize; whoever wakes on it reads it empty. -1 when not installed.
  int wakeFd() const { return readFd_; }
  // True once after one or more resizes.
  bool take();

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
  bool installed_ = false;
};

// Reads every byte waiting in the non-blocking descriptor `fd`.
void drainWakeFd(int fd);

}  // namespace vantrel
