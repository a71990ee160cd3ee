// What the host would refuse this account, asked without doing it: the dry run's stand-in for
// the calls that would change the drive.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "files/host/host_file_system.h"

namespace vantrel {

// Paths as in HostFileSystem: relative to the drive's root. Each check returns when the host
// would let this account do it, and otherwise throws the HostError the call itself would meet.
class HostPermissions {
 public:
  virtual ~HostPermissions() = default;
  // Removing the entry `path` from its directory. Gives the file the entry is a name of: none
  // when the entry is a symbolic link (only the link goes).
  virtual std::optional<FileIdentity> checkRemove(const std::string& path) = 0;
  // Opening the existing file `path` for reading and writing.
  virtual void checkOpenForWriting(const std::string& path) = 0;
  // Creating the file `path` in its directory.
  virtual void checkCreate(const std::string& path) = 0;
  // Whether removing the file `path` would find another process having it open: throws IN_USE
  // then (see HostFileSystem::removeFile).
  virtual void checkNotInUse(const std::string& path) = 0;
  // Opening `file` (open on the host these permissions answer for) once one of its names is
  // removed for each entry of `removed` that is it: a run that opens no file with a second name
  // refuses it if more than one is left (SEVERAL_NAMES).
  virtual void checkNames(HostFile file, std::span<const FileIdentity> removed) = 0;
  // Whether `path`, reached as the run's calls reach it (through the links they follow), leads
  // through one of the entries `removed`, so that it leads nowhere once they are removed.
  virtual bool leadsThrough(const std::string& path, std::span<const std::string> removed) = 0;
};

}  // namespace vantrel
