#include "files/posix_run_identity.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include "files/board_account.h"
#include "files/posix_capabilities.h"
#include "files/posix_file_system.h"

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

RunIdentity takeRunIdentity(const std::string& root,
                            std::span<const std::string_view> directories) {
  const uid_t self = geteuid();
  const bool privileged = self == 0 || posix::holdsAnyCapability();
  // The board's directories are looked at with the strictest rules this account can have.
  PosixFileSystem probe(root, privileged ? RunRights::privileged() : RunRights::otherAccount(self));
  DosDrive drive(probe);
  const BoardAccount board = findBoardAccount(drive, directories);
  if (!privileged) {
    const bool boards = board.user == self;
    return {boards ? RunRights::boardsOwn() : RunRights::otherAccount(self), describe(self),
            boards ? "the board's account" : "not the board's account"};
  }
  const std::string started = describe(self);
  if (board.user == self && self == 0) {
    // Root's own drive: root keeps its rights, but not for links another account could move.
    return {RunRights::privileged(), started, "root's own drive"};
  }
  // Never root: a drive of root's gives no other account root's rights.
  if (board.user != self && (board.user == 0 || !becomeAccount(board))) {
    const bool dropped = posix::dropEveryCapability();
    return {RunRights::privileged(), describe(geteuid()),
            std::string("could not become the board's account ") + describe(board.user) +
                (dropped ? "; every capability given up" : "; some capability kept"),
            true};
  }
  if (!posix::dropEveryCapability()) {
    return {RunRights::privileged(), describe(geteuid()),
            "the board's account, with a capability it could not give up", true};
  }
  return {RunRights::boardsOwn(), describe(geteuid()), "the board's account, taken by " + started};
}

}  // namespace vantrel
