// How the real host file system reaches a path under the drive's root. Either the kernel
// resolves the path whole from the root's descriptor, following every symbolic link, or the
// path is walked one part at a time, following only the links of one trusted owner: a link
// that anybody else owns leads nowhere. Every call does its own walk, so what it acts on is
// what its walk found, whatever was renamed since an earlier call looked.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>

namespace vantrel {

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
};

class PathWalk {
 public:
  // Walks from the directory open as `root`. With `linkOwner`, only a link owned by that
  // account, and with no second name, is followed; without, the kernel follows every link.
  PathWalk(int root, std::optional<uid_t> linkOwner) : root_(root), linkOwner_(linkOwner) {}

  // The place of `path` (parts joined by '/', "" for the root). Each part before the last must
  // lead to a directory; with `followLast` a link at the last part is followed too. A missing
  // or untrusted last part is still a place (the call on it tells); a part before it that is
  // missing, an untrusted link or no directory throws HostError ENOENT, UNFOLLOWED_LINK or
  // ENOTDIR.
  PathPlace place(const std::string& path, bool followLast) const;

 private:
  int root_;
  std::optional<uid_t> linkOwner_;
};

}  // namespace vantrel
