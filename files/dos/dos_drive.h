// Drive C: on the host: prepared DOS paths mapped to host paths under the drive's root, with
// names matched without regard to case and DOS attributes read from the host.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/dos/dos_path.h"
#include "files/dos/host_errors.h"
#include "files/host/host_file_system.h"

namespace vantrel {

inline constexpr unsigned DOS_READ_ONLY = 0x01;
inline constexpr unsigned DOS_HIDDEN = 0x02;
inline constexpr unsigned DOS_SYSTEM = 0x04;

struct DosEntry {
  std::string hostPath;      // relative to the drive root, e.g. "qx/work/QXWHOSON.DAT"
  std::string preparedPath;  // the DOS name in full: "C:\QX\WORK\QXWHOSON.DAT"
  HostKind kind = HostKind::Missing;
  unsigned attributes = 0;  // DOS_READ_ONLY | DOS_HIDDEN | DOS_SYSTEM as the host tells them
  FileIdentity identity;    // which host file it is, and its length
  HostAttributes host;      // what the attributes were made of

  bool isDirectory() const { return kind == HostKind::Directory; }
  // Neither hidden, nor system, nor a directory: what deletion may match.
  bool isOrdinaryFile() const;
  bool isReadOnly() const { return (attributes & DOS_READ_ONLY) != 0; }
};

// Says which of the host's notions makes `entry` have DOS attribute `attribute` (one of the
// bits above): "read-only (no owner write permission)", "hidden (user.DOSATTRIB 0x22)".
std::string attributeReason(const DosEntry& entry, unsigned attribute);
// The failure of writing or deleting `entry`, which DOS holds read-only.
RunError readOnlyFailure(const DosEntry& entry);
// Says why deletion does not match `entry`, which is not an ordinary file.
std::string notOrdinaryReason(const DosEntry& entry);

// How far the walk down the directory part of a path got.
struct DirectoryWalk {
  // The host directory, when every part was found as a directory.
  std::optional<std::string> hostDir;
  // Otherwise the host path of the first part that is not: the part's DOS name where nothing
  // is found, the host's name where something other than a directory stands.
  std::string stoppedAt;
  bool notADirectory = false;   // something other than a directory stands there
  bool unfollowedLink = false;  // that something is a link the run does not follow

  // The failure `number` for a walk that stopped, with why it stopped as its reason.
  RunError failure(int number) const;
};

// What a path names on the drive.
struct DosLookup {
  DirectoryWalk walk;
  std::vector<DosEntry> entries;
};

class DosDrive {
 public:
  explicit DosDrive(HostFileSystem& host);

  HostFileSystem& host() { return host_; }

  // Tells that the host holds the directories the drive's paths walk through for as long as
  // this drive is used (the run's board directories, held from its start): a directory part
  // then leads to the same host directory, or to none, every time, and is walked once; a longer
  // one goes on from the longest part of it walked before ("C:\QX\WORK\" from "C:\QX\").
  void walkOnce() { walkOnce_ = true; }

  // What `path` names: the walk down its directory part (each directory listed once), and then
  // every entry of the directory it leads to whose name matches the last part of `path` (a plain
  // name or a wildcard pattern), in byte order of the host names; no entry when the walk stopped. A
  // drive other than C: raises RunError DEVICE_UNAVAILABLE. Host failures while looking are raised
  // as the errors of `operation` (Search unless the caller is opening).
  DosLookup lookUp(const PreparedPath& path, FileOperation operation = FileOperation::Search);

  // The entries of host directory `hostDir` (DOS directory `directoryPart`, "C:\\QX\\") whose
  // names match `pattern`, as lookUp finds them: the directory listed once, nothing walked.
  std::vector<DosEntry> entriesIn(const std::string& hostDir, std::string_view directoryPart,
                                  std::string_view pattern,
                                  FileOperation operation = FileOperation::Search);

  // The host path under which a new file named by `path` is created in directory `hostDir`:
  // the DOS name in upper case.
  std::string newFileHostPath(const std::string& hostDir, const PreparedPath& path) const;

 private:
  // The host directory named by the directory part of `path`, or where the walk stopped.
  DirectoryWalk walkDirectory(const PreparedPath& path, FileOperation operation);
  DirectoryWalk remember(std::string_view directoryPart, DirectoryWalk walk);
  // The entries of host directory `hostDir` that DOS sees under a name matching `pattern`.
  std::vector<DosEntry> visibleMatches(const std::string& hostDir, std::string_view directoryPart,
                                       std::string_view pattern, FileOperation operation);
  HostFileSystem& host_;
  bool walkOnce_ = false;
  // With walkOnce, the walk down each directory part and each prefix of it, by its DOS name.
  std::map<std::string, DirectoryWalk, std::less<>> walks_;
};

}  // namespace vantrel
