#include "platform/process/posix_run_identity.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/dos/board_account.h"
#include "platform/capabilities/posix_capabilities.h"
#include "platform/files/posix_file_system.h"

namespace vantrel {
namespace {

// "bbs (uid 2001)", or "uid 2001" for an account the host cannot name.
std::string describe(uid_t user) {
  const passwd* entry = getpwuid(user);
  const std::string id = "uid " + std::to_string(user);
  return entry != nullptr ? std::string(entry->pw_name) + " (" + id + ")" : id;
}

// The supplementary groups of the account `entry` names, with `group`: from the account
// database, or none for an account the host cannot name. Nothing when they cannot be found.
std::optional<std::vector<gid_t>> groupsOf(const passwd* entry, gid_t group) {
  if (entry == nullptr) return std::vector<gid_t>{};
  std::vector<gid_t> groups(16);
  // A first try too short tells how many there are; the database may grow between two tries.
  for (int tries = 0; tries < 3; ++tries) {
    int count = static_cast<int>(groups.size());
    const int found = getgrouplist(entry->pw_name, group, groups.data(), &count);
    groups.resize(static_cast<std::size_t>(count));
    if (found != -1) return groups;
  }
  return std::nullopt;
}

// The last part of host path `path`.
std::string lastName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Holds each of `directories` in `drive` as `dos`, over `probe`, finds it, or that there is none;
// once one is missing, those inside it are too.
void holdBoardDirectories(DriveRoot& drive, PosixFileSystem& probe, DosDrive& dos,
                          std::span<const std::string_view> directories) {
  std::string parent;
  for (std::string_view directory : directories) {
    const PreparedPath path = normalizePath(directory);
    std::string name(path.lastPart());
    UniqueFd held;
    try {
      const DosLookup found = dos.lookUp(path);
      if (!found.entries.empty() && found.entries.front().isDirectory()) {
        name = lastName(found.entries.front().hostPath);
        held = probe.openDirectory(found.entries.front().hostPath);
      }
    } catch (const RunError&) {
      // Not to be looked at: none.
    } catch (const HostError&) {
      // Gone, or no directory any more, since DOS saw it: none.
    }
    const bool present = held.get() >= 0;
    drive.hold(parent, name, std::move(held));
    if (!present) return;
    parent = parent.empty() ? name : parent + "/" + name;
  }
}

// This process's own groups, to go back to.
struct OwnGroups {
  gid_t real = 0, effective = 0, saved = 0;
  std::vector<gid_t> supplementary;
};

std::optional<OwnGroups> ownGroups() {
  OwnGroups own;
  if (getresgid(&own.real, &own.effective, &own.saved) != 0) return std::nullopt;
  const int count = getgroups(0, nullptr);
  if (count < 0) return std::nullopt;
  own.supplementary.resize(static_cast<std::size_t>(count));
  if (getgroups(count, own.supplementary.data()) != count) return std::nullopt;
  return own;
}

// The board's account as the kernel would know it once a run became it: its group and
// supplementary groups from the account database or, for an account the host cannot name, the
// directory's group alone. Nothing when its groups cannot be found.
std::optional<RunRights::Board> credentialsOf(const BoardAccount& board) {
  const passwd* entry = getpwuid(board.user);
  const gid_t group = entry != nullptr ? entry->pw_gid : board.group;
  std::optional<std::vector<gid_t>> groups = groupsOf(entry, group);
  if (!groups) return std::nullopt;
  return RunRights::Board{board.user, group, std::move(*groups)};
}

// The rights of a run that is not the board's own, `rights`, judging as the board's account
// too: as far as its groups are known, and none where the board is root, whom the kernel lets
// read and write anything.
RunRights judgingAs(RunRights rights, const BoardAccount& board) {
  if (board.user == 0) return rights;
  rights.judgedAs = credentialsOf(board).value_or(RunRights::Board{board.user, board.group, {}});
  return rights;
}

// Becomes `board` whole, or not at all: its supplementary groups, group and uid. False when the
// host refuses any of them (no CAP_SETUID or CAP_SETGID, or ids that this user namespace does
// not map); the groups already changed then go back to this process's own.
bool becomeAccount(const BoardAccount& board) {
  if (!posix::hasEffectiveCapability(CAP_SETUID) || !posix::hasEffectiveCapability(CAP_SETGID))
    return false;
  const std::optional<RunRights::Board> credentials = credentialsOf(board);
  const std::optional<OwnGroups> own = ownGroups();
  if (!credentials || !own) return false;
  const std::vector<gid_t>& groups = credentials->groups;
  const gid_t group = credentials->group;
  if (setgroups(groups.size(), groups.data()) != 0) return false;
  if (setresgid(group, group, group) == 0) {
    uid_t real = 0, effective = 0, saved = 0;
    if (setresuid(board.user, board.user, board.user) == 0) {
      return getresuid(&real, &effective, &saved) == 0 && real == board.user &&
             effective == board.user && saved == board.user;
    }
  }
  // The uid stays, so the groups go back. The run still holds CAP_SETGID, which changed them a
  // moment ago; a process the host would leave half changed goes no further.
  if (setresgid(own->real, own->effective, own->saved) != 0 ||
      setgroups(own->supplementary.size(), own->supplementary.data()) != 0) {
    std::abort();
  }
  return false;
}

}  // namespace

std::string RunIdentity::description() const {
  const std::string who = describe(account);
  switch (way) {
    case Way::BoardsOwn:
      return who + ", the board's account";
    case Way::OtherAccount:
      return who + ", not the board's account " + describe(board);
    case Way::RootsOwnDrive:
      return who + ", on root's own drive";
    case Way::BecameBoard:
      return who + ", the board's account, taken by " + describe(startedAs);
    case Way::KeptPrivilege:
      if (account == board) return who + ", the board's account, with a capability it kept";
      return who + ", which could not become the board's account " + describe(board) +
             " and keeps its own group (gid " + std::to_string(group) + ") and groups" +
             (capabilitiesKept ? "; some capability kept" : "; every capability given up");
  }
  return who;
}

RunIdentity takeRunIdentity(DriveRoot& drive, std::span<const std::string_view> directories,
                            bool onlyLooking) {
  const uid_t self = geteuid();
  const bool privileged = self == 0 || posix::holdsAnyCapability();
  // The board's directories are looked at with the strictest rules this account can have, and
  // whose they are is read from the directories held.
  PosixFileSystem probe(drive,
                        privileged ? RunRights::privileged() : RunRights::otherAccount(self));
  if (onlyLooking) probe.onlyLook();
  DosDrive dos(probe);
  holdBoardDirectories(drive, probe, dos, directories);
  const BoardAccount board = findBoardAccount(dos, directories);
  RunIdentity identity;
  identity.account = identity.startedAs = self;
  identity.group = getegid();
  identity.board = board.user;
  if (!privileged) {
    const bool boards = board.user == self;
    identity.rights =
        boards ? RunRights::boardsOwn() : judgingAs(RunRights::otherAccount(self), board);
    identity.way = boards ? RunIdentity::Way::BoardsOwn : RunIdentity::Way::OtherAccount;
    return identity;
  }
  identity.rights = RunRights::privileged();
  if (board.user == self && self == 0) {
    // Root's own drive: root keeps its rights, but not for links another account could move.
    identity.way = RunIdentity::Way::RootsOwnDrive;
    return identity;
  }
  // What a later change could lend back is closed while CAP_SETPCAP is still held: the bounding
  // set, and any privilege a program run from here would gain (a set-user-ID file, file
  // capabilities).
  static_cast<void>(posix::emptyBoundingSet());
  static_cast<void>(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0));
  // Never root: a drive of root's gives no other account root's rights.
  const bool became = board.user == self || (board.user != 0 && becomeAccount(board));
  identity.capabilitiesKept = !posix::dropEveryCapability();
  // A change of ids leaves the process as dumpable as fs.suid_dumpable says: it stays closed to
  // tracing and to core files, which would show what it read as root.
  static_cast<void>(prctl(PR_SET_DUMPABLE, 0, 0, 0, 0));
  identity.account = geteuid();
  identity.group = getegid();
  if (!became || identity.capabilitiesKept) {
    identity.rights = judgingAs(identity.rights, board);
    identity.way = RunIdentity::Way::KeptPrivilege;
    return identity;
  }
  identity.rights = RunRights::boardsOwn();
  identity.way = RunIdentity::Way::BecameBoard;
  return identity;
}

}  // namespace vantrel
