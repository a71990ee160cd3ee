#include "files/dos_drive.h"

#include <algorithm>
#include <set>
#include <utility>

#include "common/run_error.h"

namespace vantrel {
namespace {

std::string upperName(std::string_view name) {
  std::string result(name);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

std::string join(const std::string& dir, std::string_view name) {
  return dir.empty() ? std::string(name) : dir + "/" + std::string(name);
}

unsigned dosAttributesOf(const HostAttributes& host) {
  unsigned bits = host.dosAttributes & (DOS_READ_ONLY | DOS_HIDDEN | DOS_SYSTEM);
  if (!host.ownerWritable) bits |= DOS_READ_ONLY;
  if (host.kind == HostKind::Other) bits |= DOS_SYSTEM;  // FIFOs, sockets and devices
  return bits;
}

}  // namespace

bool DosEntry::isOrdinaryFile() const {
  return kind == HostKind::Regular && (attributes & (DOS_HIDDEN | DOS_SYSTEM)) == 0;
}

DosDrive::DosDrive(HostFileSystem& host) : host_(host) {}

// How DOS sees a host directory:
// - only host names that are valid 8.3 names are entries; longer names are never seen;
// - names are taken in byte order, and when several host names differ only in case ("QX" and
//   "qx"), the first one in byte order is the entry and the others are hidden behind it, so
//   upper case wins over lower case;
// - a name that leads nowhere (a dangling link) is no entry and hides nothing.
// A symbolic link is seen as what it points to.
std::vector<DosEntry> DosDrive::visibleMatches(const std::string& hostDir,
                                               std::string_view directoryPart,
                                               std::string_view pattern, FileOperation operation) {
  std::vector<DosEntry> matches;
  try {
    std::vector<std::string> names = host_.listDirectory(hostDir);
    std::sort(names.begin(), names.end());
    std::set<std::string> seen;
    for (const std::string& name : names) {
      if (!isValidShortName(name) || !matchesPattern(pattern, name)) continue;
      std::string dosName = upperName(name);
      if (seen.count(dosName) != 0) continue;
      DosEntry entry;
      entry.hostPath = join(hostDir, name);
      HostAttributes host = host_.attributes(entry.hostPath);
      if (host.kind == HostKind::Missing) continue;
      seen.insert(dosName);
      entry.preparedPath = std::string(directoryPart) + dosName;
      entry.kind = host.kind;
      entry.attributes = dosAttributesOf(host);
      entry.identity = host.identity;
      matches.push_back(std::move(entry));
    }
  } catch (const HostError& error) {
    throw toRunError(operation, error);
  }
  return matches;
}

std::optional<std::string> DosDrive::findDirectory(const PreparedPath& path,
                                                   FileOperation operation) {
  if (path.drive() != CURRENT_DRIVE) throw RunError(err::DEVICE_UNAVAILABLE);
  // "C:\QX\WORK\" holds the parts between the root's separator and the last one.
  std::string_view rest = path.directoryPart().substr(3);
  std::string hostDir;
  std::string dosDir = "C:\\";
  while (!rest.empty()) {
    std::size_t end = rest.find('\\');
    std::string_view part = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    std::vector<DosEntry> found = visibleMatches(hostDir, dosDir, part, operation);
    if (found.empty() || !found.front().isDirectory()) return std::nullopt;
    hostDir = found.front().hostPath;
    dosDir += std::string(part) + "\\";
  }
  return hostDir;
}

std::vector<DosEntry> DosDrive::findEntries(const PreparedPath& path, FileOperation operation) {
  std::optional<std::string> dir = findDirectory(path, operation);
  if (!dir) return {};
  return visibleMatches(*dir, path.directoryPart(), path.lastPart(), operation);
}

std::string DosDrive::newFileHostPath(const std::string& hostDir, const PreparedPath& path) const {
  return join(hostDir, upperName(path.lastPart()));
}

}  // namespace vantrel
