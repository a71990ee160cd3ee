// A random drive for whole runs under several accounts, as drawn (random_drive_draw.h): the
// accounts that own its files and that runs are made as, its directories, and each of its names
// and what it is.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::test {

// An account that owns files of a drive and that runs are made as.
struct DriveAccount {
  const char* name;
  uid_t uid;
  gid_t gid;
  // What setpriv is given to become it; empty for root, which runs as the test does.
  std::vector<std::string> identity;
};

// Root, the board's account, an account in the board's group and an account outside it.
inline const std::array<DriveAccount, 4>& driveAccounts() {
  static const std::array<DriveAccount, 4> accounts{{
      {"root", 0, 0, {}},
      {"board", 2001, 2001, {"--reuid=2001", "--regid=2001", "--clear-groups"}},
      {"group", 2002, 2002, {"--reuid=2002", "--regid=2002", "--groups=2001"}},
      {"other", 2003, 2003, {"--reuid=2003", "--regid=2003", "--clear-groups"}},
  }};
  return accounts;
}

// HardLink: a second name of the file at `target`, which it shares with its owner, mode,
// contents and DOS attributes.
enum class EntryKind { Missing, File, Link, Directory, HardLink };

// One name of the drive and what it is.
struct DriveEntry {
  std::string path;  // relative to the drive's root, in the case drawn
  EntryKind kind = EntryKind::Missing;
  std::size_t owner = 0;      // in driveAccounts()
  mode_t mode = 0644;         // of a file or a directory
  std::string bytes;          // a file's contents
  std::string target;         // a link's target, relative to the link's directory; a hard
                              // link's, relative to the drive's root
  std::string dosAttributes;  // the value of user.DOSATTRIB; empty: none
};

// The drive's root, qx and qx/work.
struct DriveDirectory {
  std::string path;
  bool present = true;
  std::size_t owner = 0;
  mode_t mode = 0755;
};

struct RandomDrive {
  std::uint64_t seed = 0;
  std::array<DriveDirectory, 3> directories;
  std::array<DriveEntry, 6> staleFiles;  // by stage
  DriveEntry list;
  DriveEntry log;
  std::vector<DriveEntry> others;  // plain files that links may lead to
};

}  // namespace vantrel::test
