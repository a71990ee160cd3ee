// How the real host file system reaches a path under the drive's root. It starts from the
// descriptor of the board's directory held for the path (posix_drive_root.h), or of the root.
// Either the kernel resolves the rest of the path from there, following every symbolic link, or
// it is walked one part at a time, following only the links the run's rights trust: any other
// link leads nowhere. Every call does its own walk, so what it acts on is what its walk found,
// whatever was renamed since an earlier call looked.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>

#include "files/host/run_rights.h"

namespace vantrel {

class DriveRoot;

// A descriptor, closed with its owner.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }

  int get() const { return fd_; }
  void reset();

 private:
  int fd_ = -1;
};

// Where a path leads: `name` in the directory `directory`, for the *at calls. `noFollow` and
// `atNoFollow` are O_NOFOLLOW and AT_SYMLINK_NOFOLLOW when the walk followed the last part's
// links itself (or was told not to), 0 when the kernel is left to follow them.
struct PathPlace {
  int directory = -1;
  UniqueFd held;  // the directory, when the walk opened it
  std::string name;
  int noFollow = 0;
  int atNoFollow = 0;
  // The last part as the walk looked at it, when it did (it walks to it one part at a time and
  // follows it): fstat of its own descriptor, opened without following it (O_PATH), which is
  // kept in `entry` when the caller asked for it.
  bool looked = false;
  struct stat seen {};
  UniqueFd entry;
};

// openat of `at` with `flags`, and with O_NOATIME first when `quiet`: the host refuses that flag
// (EPERM) to a process that neither owns the file nor has CAP_FOWNER, which then opens it as it
// may.
int openQuietly(const PathPlace& at, int flags, bool quiet);

class PathWalk {
 public:
  // Walks from the drive's root, or from the held directory a path goes through, following the
  // links that `rights` trust (a link with a second name never: it may have been linked in from
  // anywhere). With Links::All the kernel resolves the rest of the path and follows every link.
  PathWalk(const DriveRoot& drive, RunRights rights) : drive_(drive), rights_(rights) {}

  // The place of `path` (parts joined by '/', "" for the root). Each part before the last must
  // lead to a directory; with `followLast` a link at the last part is followed too. A missing
  // or untrusted last part is still a place (the call on it tells); a part before it that is
  // missing (a directory held as missing too), an untrusted link or no directory throws
  // HostError ENOENT, UNFOLLOWED_LINK or ENOTDIR. With `keepLast` the descriptor of the last
  // part that the walk looked at is kept (PathPlace::entry).
  PathPlace place(const std::string& path, bool followLast, bool keepLast = false) const;

  // Whether the walk to `path`, following its last part too, looks up an entry in a directory
  // for which `seen(directory, name)` is true. Walked one part at a time for every run, the
  // board's own following every link as the kernel would.
  bool looksUp(const std::string& path,
               const std::function<bool(int directory, const std::string& name)>& seen) const;

 private:
  // The walk one part at a time; an entry for which `seen` is true is taken as missing.
  PathPlace walk(const std::string& path, bool followLast, bool keepLast,
                 const std::function<bool(int, const std::string&)>* seen) const;

  const DriveRoot& drive_;
  RunRights rights_;
};

}  // namespace vantrel
