// One run per drive at a time.
#pragma once

#include <string>

namespace vantrel {

// Holds the drive for this run alone, from construction to destruction. The lock lies on the
// host directory that stands for the drive's root itself, so it leaves no file on the drive, and
// every path that reaches that directory (another name, a symbolic link, a bind mount) meets the
// same lock. The kernel drops it when the process ends in any way. It is a flock(2) lock: an
// fcntl(2) write lock, whose holder the kernel would report, needs a descriptor open for writing,
// which a directory cannot have. Any account that can open that directory can hold its lock too:
// a mode of 0750 narrows that to the board's group.
class DriveLock {
 public:
  // Takes the lock on `root`. While another run holds it, says once on standard error that this
  // run waits, and how to find the process that holds it, and waits up to `waitSeconds` (0: not
  // at all). Where the file system cannot lock, says so and goes on without it.
  DriveLock(const std::string& root, unsigned waitSeconds);
  ~DriveLock();
  DriveLock(const DriveLock&) = delete;
  DriveLock& operator=(const DriveLock&) = delete;

  // True when another run held the lock for longer than this run would wait; the line saying
  // so has been written.
  bool gaveUp() const { return gaveUp_; }

 private:
  // Takes the lock if it is free; true when the run goes on from here, with the lock or, where
  // the file system cannot lock, without it.
  bool tryLock();
  // Waits for the lock until `waitSeconds` have passed.
  void waitFor(unsigned waitSeconds);

  int handle_ = -1;
  bool gaveUp_ = false;
};

}  // namespace vantrel
