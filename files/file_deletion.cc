#include "files/file_deletion.h"

#include <utility>
#include <vector>

#include "common/run_error.h"
#include "files/host_errors.h"

namespace vantrel {
namespace {

// The matches are deleted one by one in the order the drive lists them; the first one that
// fails stops the deletion, and those before it stay deleted.
void deleteMatches(DosDrive& drive, const OpenPaths& open, std::string_view path,
                   const FileIdentity* expected) {
  PreparedPath prepared = normalizePath(path);
  std::vector<DosEntry> matches;
  for (DosEntry& entry : drive.findEntries(prepared)) {
    if (entry.isOrdinaryFile()) matches.push_back(std::move(entry));
  }
  if (matches.empty()) throw RunError(err::FILE_NOT_FOUND);
  for (const DosEntry& match : matches) {
    if (open.isPathOpen(match.preparedPath)) throw RunError(err::FILE_ALREADY_OPEN);
    // The host may let the owner (or root) remove a file DOS holds read-only: check it here.
    if (match.isReadOnly()) throw RunError(err::PATH_FILE_ACCESS_ERROR);
    if (expected != nullptr && match.identity != *expected)
      throw RunError(err::PATH_FILE_ACCESS_ERROR);
    try {
      drive.host().removeFile(match.hostPath);
    } catch (const HostError& error) {
      throw toRunError(FileOperation::Delete, error);
    }
  }
}

}  // namespace

void deleteFile(DosDrive& drive, const OpenPaths& open, std::string_view path) {
  deleteMatches(drive, open, path, nullptr);
}

void deleteFile(DosDrive& drive, const OpenPaths& open, std::string_view path,
                const FileIdentity& expected) {
  deleteMatches(drive, open, path, &expected);
}

}  // namespace vantrel
