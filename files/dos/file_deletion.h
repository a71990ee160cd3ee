// Deleting files by DOS path.
#pragma once

#include <string>
#include <string_view>

#include "files/dos/dos_drive.h"

namespace vantrel {

// Tells whether a prepared path is open on a text file channel.
class OpenPaths {
 public:
  virtual ~OpenPaths() = default;
  virtual bool isPathOpen(std::string_view preparedPath) const = 0;
};

// Deletes every ordinary file matching `path`. Raises RunError FILE_NOT_FOUND when nothing
// matches, FILE_ALREADY_OPEN for a match that is open, PATH_FILE_ACCESS_ERROR for a read-only
// match, and the device-level errors of the host.
void deleteFile(DosDrive& drive, const OpenPaths& open, std::string_view path);
// The one ordinary file that `path`, a name without wildcards, names, as deleteFile would find
// it just before removing it, with deleteFile's failures for it; nothing is removed.
DosEntry fileToDelete(DosDrive& drive, const OpenPaths& open, std::string_view path);

}  // namespace vantrel
