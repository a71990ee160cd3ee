#include "files/dos/dos_drive.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <string_view>
#include <utility>

#include "common/run_error.h"

namespace vantrel {
namespace {

std::string join(const std::string& dir, std::string_view name) {
  return dir.empty() ? std::string(name) : dir + "/" + std::string(name);
}

unsigned dosAttributesOf(const HostAttributes& host) {
  unsigned bits = host.dosAttributes & (DOS_READ_ONLY | DOS_HIDDEN | DOS_SYSTEM);
  if (!host.ownerWritable) bits |= DOS_READ_ONLY;
  if (host.kind == HostKind::Other) bits |= DOS_SYSTEM;  // FIFOs, sockets and devices
  return bits;
}

// "user.DOSATTRIB 0x21".
std::string recordedAttributes(unsigned bits) {
  char text[32];
  std::snprintf(text, sizeof text, "user.DOSATTRIB 0x%02X", bits);
  return text;
}

}  // namespace

std::string attributeReason(const DosEntry& entry, unsigned attribute) {
  const bool recorded = (entry.host.dosAttributes & attribute) != 0;
  std::string from;
  switch (attribute) {
    case DOS_READ_ONLY:
      if (!entry.host.ownerWritable) from = "no owner write permission";
      if (recorded)
        from += (from.empty() ? "" : "; ") + recordedAttributes(entry.host.dosAttributes);
      return "read-only (" + from + ")";
    case DOS_HIDDEN:
      return "hidden (" + recordedAttributes(entry.host.dosAttributes) + ")";
    case DOS_SYSTEM:
      if (entry.host.unfollowedLink) return hostReasonText(HostError::UNFOLLOWED_LINK);
      if (entry.host.kind == HostKind::Other)
        return "not a regular file (a FIFO, socket or device)";
      return "system (" + recordedAttributes(entry.host.dosAttributes) + ")";
    default:
      return {};
  }
}

RunError readOnlyFailure(const DosEntry& entry) {
  RunError error(err::PATH_FILE_ACCESS_ERROR);
  error.withReason(attributeReason(entry, DOS_READ_ONLY)).withHostPath(entry.hostPath);
  return error;
}

std::string notOrdinaryReason(const DosEntry& entry) {
  if (entry.isDirectory()) return hostReasonText(EISDIR);
  if (entry.kind != HostKind::Regular) return attributeReason(entry, DOS_SYSTEM);
  if ((entry.attributes & DOS_HIDDEN) != 0) return attributeReason(entry, DOS_HIDDEN);
  return attributeReason(entry, DOS_SYSTEM);
}

RunError DirectoryWalk::failure(int number) const {
  RunError error(number);
  const int why = unfollowedLink ? HostError::UNFOLLOWED_LINK : notADirectory ? ENOTDIR : ENOENT;
  error.withReason(hostReasonText(why)).withHostPath(stoppedAt);
  return error;
}

bool DosEntry::isOrdinaryFile() const {
  return kind == HostKind::Regular && (attributes & (DOS_HIDDEN | DOS_SYSTEM)) == 0;
}

DosDrive::DosDrive(HostFileSystem& host) : host_(host) {}

// How DOS sees a host directory:
// - only host names that are valid 8.3 names are entries; longer names are never seen;
// - names are taken in byte order, and when several host names differ only in case ("QX" and
//   "qx"), the first one in byte order is the entry and the others are hidden behind it, so
//   upper case wins over lower case (names that differ only in case all match a pattern or
//   none does, so only the matches are kept from the listing and put in order);
// - a name that leads nowhere (a dangling link) is no entry and hides nothing.
// A symbolic link is seen as what it points to; one the run does not follow is an entry that is
// neither a file nor a directory, as a FIFO or a device is.
std::vector<DosEntry> DosDrive::visibleMatches(const std::string& hostDir,
                                               std::string_view directoryPart,
                                               std::string_view pattern, FileOperation operation) {
  std::vector<DosEntry> matches;
  try {
    const ShortNamePattern matcher(pattern);
    std::vector<std::string> names =
        host_.listDirectory(hostDir, [&](std::string_view name) { return matcher.matches(name); });
    std::sort(names.begin(), names.end());
    std::set<std::string> seen;
    for (const std::string& name : names) {
      std::string dosName = upperCase(name);
      if (seen.count(dosName) != 0) continue;
      DosEntry entry;
      entry.hostPath = join(hostDir, name);
      HostAttributes host;
      try {
        host = host_.attributes(entry.hostPath);
      } catch (const HostError& error) {
        throw toRunError(operation, error).withHostPath(entry.hostPath);
      }
      if (host.kind == HostKind::Missing) continue;
      seen.insert(dosName);
      entry.preparedPath = std::string(directoryPart) + dosName;
      entry.kind = host.kind;
      entry.attributes = dosAttributesOf(host);
      entry.identity = host.identity;
      entry.host = host;
      matches.push_back(std::move(entry));
    }
  } catch (const HostError& error) {
    throw toRunError(operation, error).withHostPath(hostDir.empty() ? "." : hostDir);
  }
  return matches;
}

std::vector<DosEntry> DosDrive::entriesIn(const std::string& hostDir,
                                          std::string_view directoryPart, std::string_view pattern,
                                          FileOperation operation) {
  return visibleMatches(hostDir, directoryPart, pattern, operation);
}

DirectoryWalk DosDrive::walkDirectory(const PreparedPath& path, FileOperation operation) {
  if (path.drive() != CURRENT_DRIVE) {
    throw RunError(err::DEVICE_UNAVAILABLE).withReason("no such drive: only C: exists");
  }
  const std::string_view directoryPart = path.directoryPart();
  // "C:\QX\WORK\" holds the parts between the root's separator and the last one. With
  // walkOnce the walk goes on from the longest prefix walked before ("C:\QX\"); a prefix whose
  // walk stopped stops every path under it where it stopped.
  std::size_t from = 3;
  std::string hostDir;
  if (walkOnce_) {
    for (std::size_t end = directoryPart.size(); end > 3;
         end = directoryPart.rfind('\\', end - 2) + 1) {
      const auto walked = walks_.find(directoryPart.substr(0, end));
      if (walked == walks_.end()) continue;
      if (!walked->second.hostDir) return walked->second;
      from = end;
      hostDir = *walked->second.hostDir;
      break;
    }
  }
  std::string_view rest = directoryPart.substr(from);
  std::string_view dosDir = directoryPart.substr(0, from);
  while (!rest.empty()) {
    std::size_t end = rest.find('\\');
    std::string_view part = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    std::vector<DosEntry> found = visibleMatches(hostDir, dosDir, part, operation);
    // The prefix through this part: "C:\QX\".
    const std::string_view walked = directoryPart.substr(0, dosDir.size() + part.size() + 1);
    if (found.empty() || !found.front().isDirectory()) {
      const DirectoryWalk stopped = found.empty()
                                        ? DirectoryWalk{std::nullopt, join(hostDir, part), false}
                                        : DirectoryWalk{std::nullopt, found.front().hostPath, true,
                                                        found.front().host.unfollowedLink};
      return remember(walked, stopped);
    }
    hostDir = found.front().hostPath;
    dosDir = walked;
    remember(dosDir, {hostDir, {}, false});
  }
  return {hostDir, {}, false};
}

DirectoryWalk DosDrive::remember(std::string_view directoryPart, DirectoryWalk walk) {
  if (walkOnce_) walks_.emplace(std::string(directoryPart), walk);
  return walk;
}

DosLookup DosDrive::lookUp(const PreparedPath& path, FileOperation operation) {
  DosLookup found{walkDirectory(path, operation), {}};
  if (found.walk.hostDir) {
    found.entries =
        visibleMatches(*found.walk.hostDir, path.directoryPart(), path.lastPart(), operation);
  }
  return found;
}

std::string DosDrive::newFileHostPath(const std::string& hostDir, const PreparedPath& path) const {
  // A prepared path is in upper case already.
  return join(hostDir, path.lastPart());
}

}  // namespace vantrel
