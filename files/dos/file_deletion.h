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

// For a layer where nothing is open.
class NoOpenPaths final : public OpenPaths {
 public:
  bool isPathOpen(std::string_view) const override { return false; }
};

// Deletes every ordinary file matching `path`. Raises RunError FILE_NOT_FOUND when nothing
// matches, FILE_ALREADY_OPEN for a match that is open, PATH_FILE_ACCESS_ERROR for a read-only
// match, and the device-level errors of the host.
void deleteFile(DosDrive& drive, const OpenPaths& open, std::string_view path);
// The same, but a match that is not the file `expected`, or not of its length, is kept, and
// the deletion fails with PATH_FILE_ACCESS_ERROR: the file was replaced or has grown since it was
// read. Gives the host path of the file deleted.
std::string deleteFile(DosDrive& drive, const OpenPaths& open, std::string_view path,
                       const FileIdentity& expected);

}  // namespace vantrel
