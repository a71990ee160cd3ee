#include "platform/process/posix_run_identity.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include "files/dos/board_account.h"
#include "platform/files/posix_file_system.h"
#include "platform/process/posix_capabilities.h"

namespace vantrel {
namespace {

// "bbs (uid 2001)", or "uid 2001" for an account the host cannot name.
std::string describe(uid_t user) {
  const passwd* entry = getpwuid(user);
  const std::string id = "uid " + std::to_string(user);
  return entry != nullptr ? std::string(entry->pw_name) + " (" + id + ")" : id;
}

// Becomes `board` whole: its supplementary groups and group from the account database, or, for
// an account the host cannot name, the directory's group alone. False when the host refuses
// (no CAP_SETUID or CAP_SETGID, or ids that this user namespace does not map).
bool becomeAccount(const BoardAccount& board) {
  const passwd* entry = getpwuid(board.user);
  const gid_t group = entry != nullptr ? entry->pw_gid : board.group;
  const int groups = entry != nullptr ? initgroups(entry->pw_name, group) : setgroups(0, nullptr);
  if (groups != 0 || setresgid(group, group, group) != 0 ||
      setresuid(board.user, board.user, board.user) != 0) {
    return false;
  }
  uid_t real = 0, effective = 0, saved = 0;
  return getresuid(&real, &effective, &saved) == 0 && real == board.user &&
         effective == board.user && saved == board.user;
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
             (capabilitiesKept ? "; some capability kept" : "; every capability given up");
  }
  return who;
}

RunIdentity takeRunIdentity(const std::string& root, std::span<const std::string_view> directories,
                            bool onlyLooking) {
  const uid_t self = geteuid();
  const bool privileged = self == 0 || posix::holdsAnyCapability();
  // The board's directories are looked at with the strictest rules this account can have.
  PosixFileSystem probe(root, privileged ? RunRights::privileged() : RunRights::otherAccount(self));
  if (onlyLooking) probe.onlyLook();
  DosDrive drive(probe);
  const BoardAccount board = findBoardAccount(drive, directories);
  RunIdentity identity;
  identity.account = identity.startedAs = self;
  identity.board = board.user;
  if (!privileged) {
    const bool boards = board.user == self;
    identity.rights = boards ? RunRights::boardsOwn() : RunRights::otherAccount(self);
    identity.way = boards ? RunIdentity::Way::BoardsOwn : RunIdentity::Way::OtherAccount;
    return identity;
  }
  identity.rights = RunRights::privileged();
  if (board.user == self && self == 0) {
    // Root's own drive: root keeps its rights, but not for links another account could move.
    identity.way = RunIdentity::Way::RootsOwnDrive;
    return identity;
  }
  // Never root: a drive of root's gives no other account root's rights.
  const bool became = board.user == self || (board.user != 0 && becomeAccount(board));
  identity.capabilitiesKept = !posix::dropEveryCapability();
  identity.account = geteuid();
  if (!became || identity.capabilitiesKept) {
    identity.way = RunIdentity::Way::KeptPrivilege;
    return identity;
  }
  identity.rights = RunRights::boardsOwn();
  identity.way = RunIdentity::Way::BecameBoard;
  return identity;
}

}  // namespace vantrel
