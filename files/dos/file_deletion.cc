#include "files/dos/file_deletion.h"

#include <utility>
#include <vector>

#include "common/run_error.h"
#include "files/dos/host_errors.h"

namespace vantrel {
namespace {

// The deletion itself; its failures carry their reasons and host paths, deleteFile adds the path.
// Gives the host path of the last file deleted.
std::string deleteMatches(DosDrive& drive, const OpenPaths& open, std::string_view path,
                          const FileIdentity* expected) {
  const PreparedPath prepared = normalizePath(path);
  DosLookup lookup = drive.lookUp(prepared);
  if (!lookup.walk.hostDir) throw lookup.walk.failure(err::FILE_NOT_FOUND);
  std::vector<DosEntry>& found = lookup.entries;
  if (found.empty()) throw fileMissing(drive.newFileHostPath(*lookup.walk.hostDir, prepared));
  std::vector<DosEntry> matches;
  for (DosEntry& entry : found) {
    if (entry.isOrdinaryFile()) matches.push_back(std::move(entry));
  }
  // Only entries deletion does not match: the first of them tells why.
  if (matches.empty()) {
    throw RunError(err::FILE_NOT_FOUND)
        .withReason(notOrdinaryReason(found.front()))
        .withHostPath(found.front().hostPath);
  }
  std::string deleted;
  for (const DosEntry& match : matches) {
    if (open.isPathOpen(match.preparedPath)) {
      throw RunError(err::FILE_ALREADY_OPEN)
          .withReason("open on a channel of this run")
          .withHostPath(match.hostPath);
    }
    // The host may let the owner (or root) remove a file DOS holds read-only: check it here.
    if (match.isReadOnly()) throw readOnlyFailure(match);
    if (expected != nullptr && match.identity != *expected) {
      const bool grown =
          match.identity.device == expected->device && match.identity.inode == expected->inode;
      throw RunError(err::PATH_FILE_ACCESS_ERROR)
          .withReason(grown ? "it grew after it was read: kept for the next run"
                            : "it was replaced after it was read: kept for the next run")
          .withHostPath(match.hostPath);
    }
    try {
      drive.host().removeFile(match.hostPath);
    } catch (const HostError& error) {
      throw toRunError(FileOperation::Delete, error).withHostPath(match.hostPath);
    }
    deleted = match.hostPath;
  }
  return deleted;
}

// The matches are deleted one by one in the order the drive lists them; the first one that
// fails stops the deletion, and those before it stay deleted.
std::string deleteNamed(DosDrive& drive, const OpenPaths& open, std::string_view path,
                        const FileIdentity* expected) {
  try {
    return deleteMatches(drive, open, path, expected);
  } catch (RunError& error) {
    nameFailedFile(error, path);
    throw;
  }
}

}  // namespace

void deleteFile(DosDrive& drive, const OpenPaths& open, std::string_view path) {
  deleteNamed(drive, open, path, nullptr);
}

std::string deleteFile(DosDrive& drive, const OpenPaths& open, std::string_view path,
                       const FileIdentity& expected) {
  return deleteNamed(drive, open, path, &expected);
}

}  // namespace vantrel
