// One run per drive at a time.
#pragma once

#include <string>

namespace vantrel {

// Holds the drive for this run alone, from construction to destruction. The lock lies on the
// host directory that stands for the drive's root itself, so it leaves no file on the drive, and
// every path that reaches that directory (another name, a symbolic link, a bind mount) meets the
// same lock. The kernel drops it when the process ends in any way.
class DriveLock {
 public:
  // Takes the lock on `root`. While another run holds it, says once on standard error that this
  // run waits, and waits. Where the file system cannot lock, says so and goes on without it.
  explicit DriveLock(const std::string& root);
  ~DriveLock();
  DriveLock(const DriveLock&) = delete;
  DriveLock& operator=(const DriveLock&) = delete;

  // False when the run goes on without the lock.
  bool held() const { return held_; }

 private:
  int handle_ = -1;
  bool held_ = false;
};

}  // namespace vantrel
