#include "files/dos/file_deletion.h"

#include <utility>
#include <vector>

#include "common/run_error.h"
#include "files/dos/host_errors.h"

namespace vantrel {
namespace {

// The ordinary files `prepared` matches, in the order the drive lists them; raises
// FILE_NOT_FOUND when there is none, with why.
std::vector<DosEntry> ordinaryMatches(DosDrive& drive, const PreparedPath& prepared) {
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
  return matches;
}

// What refuses the deletion of `match` before the host is asked.
void checkDeletable(const DosEntry& match, const OpenPaths& open) {
  if (open.isPathOpen(match.preparedPath)) {
    throw RunError(err::FILE_ALREADY_OPEN)
        .withReason("open on a channel of this run")
        .withHostPath(match.hostPath);
  }
  // The host may let the owner (or root) remove a file DOS holds read-only: check it here.
  if (match.isReadOnly()) throw readOnlyFailure(match);
}

// The matches are deleted one by one in the order the drive lists them; the first one that
// fails stops the deletion, and those before it stay deleted.
void deleteMatches(DosDrive& drive, const OpenPaths& open, std::string_view path) {
  for (const DosEntry& match : ordinaryMatches(drive, normalizePath(path))) {
    checkDeletable(match, open);
    onHost(FileOperation::Delete, match.hostPath, [&] { drive.host().removeFile(match.hostPath); });
  }
}

}  // namespace

void deleteFile(DosDrive& drive, const OpenPaths& open, std::string_view path) try {
  deleteMatches(drive, open, path);
} catch (RunError& error) {
  nameFailedFile(error, path);
  throw;
}

DosEntry fileToDelete(DosDrive& drive, const OpenPaths& open, std::string_view path) try {
  std::vector<DosEntry> matches = ordinaryMatches(drive, normalizePath(path));
  checkDeletable(matches.front(), open);
  return std::move(matches.front());
} catch (RunError& error) {
  nameFailedFile(error, path);
  throw;
}

}  // namespace vantrel
