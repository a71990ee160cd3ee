// The host directory that stands for the drive's root, open, and the board's directories in it,
// each opened once, by the look that decided whose drive it is, and held from then on. A path
// through a held directory starts from its descriptor: what its name leads to by now, another
// directory renamed in or one made since, is never reached. A directory held as missing stays
// missing for the whole run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/host/host_file_system.h"
#include "platform/files/posix_path_walk.h"

namespace vantrel {

// A directory opened to be held (none: -1), and what its descriptor shows of it (fstat).
struct OpenedDirectory {
  UniqueFd fd;
  HostAttributes seen;
};

class DriveRoot {
 public:
  // Opens `path` (O_PATH); where it cannot be opened, every call on the drive fails with the
  // reason (error()).
  explicit DriveRoot(std::string path);

  // Holds `directory`, open as the entry `name` of `parent` ("" for the root, else a held
  // directory's path), or, with no descriptor, that there is none. A held directory stands for
  // every name of its parent that is the same but for the case of its letters a to z, as DOS
  // takes them all for one. Says what the descriptor itself shows of the directory: nothing,
  // and held as missing, where it shows no directory.
  std::optional<HostAttributes> hold(const std::string& parent, const std::string& name,
                                     OpenedDirectory directory);

  // Where a walk of `path` starts: the held directory deepest along it (the root when there is
  // none), its path as held, and the parts after it. A path through a directory held as missing
  // throws HostError ENOENT.
  struct Start {
    int directory = -1;
    std::string held;  // "" for the root
    std::string rest;  // "" for the start itself
  };
  Start start(const std::string& path) const;

  // The names the host lists for the held directory (or root) `held`, as the drive shows them:
  // the names that stand for a held directory in it give way to its own, which is there even
  // when it was renamed since, and those of a directory held as missing are not there.
  void shapeListing(const std::string& held, std::vector<std::string>& names) const;

  // A path by which the kernel reaches `path` from its start, for the calls that take no
  // descriptor: through /proc/self/fd where it starts from a held directory.
  std::string kernelPath(const std::string& path) const;

 private:
  struct Held {
    std::string parent;
    std::string name;
    UniqueFd directory;  // none: held as missing
  };
  // The directory held as `name` (in any case) in `parent`, or null.
  const Held* heldIn(const std::string& parent, const std::string& name) const;

  std::string path_;
  UniqueFd root_;
  int error_ = 0;
  std::vector<Held> held_;
};

}  // namespace vantrel
