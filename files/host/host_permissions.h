// What the host would refuse this account, asked without doing it: the dry run's stand-in for
// the calls that would change the drive.
#pragma once

#include <optional>
#include <string>

#include "files/host/host_file_system.h"

namespace vantrel {

// Paths as in HostFileSystem: relative to the drive's root. Each check returns when the host
// would let this account do it, and otherwise throws the HostError the call itself would meet.
class HostPermissions {
 public:
  virtual ~HostPermissions() = default;
  // Removing the entry `path` from its directory. Gives the file that would go with it: none
  // when the entry is a symbolic link (only the link goes) or the file has another name.
  virtual std::optional<FileIdentity> checkRemove(const std::string& path) = 0;
  // Opening the existing file `path` for reading and writing.
  virtual void checkOpenForWriting(const std::string& path) = 0;
  // Creating the file `path` in its directory.
  virtual void checkCreate(const std::string& path) = 0;
  // Whether removing the file `path` would find another process having it open: throws IN_USE
  // then (see HostFileSystem::removeFile).
  virtual void checkNotInUse(const std::string& path) = 0;
};

}  // namespace vantrel
