#include "cleanup/run_identity.h"

#include <utility>

namespace vantrel {
namespace {

// The rights of a run that is not the board's own, `rights`, judging as the board's account
// too: as far as its groups are known, and none where the board is root, whom the kernel lets
// read and write anything.
RunRights judgingAs(AccountHost& accounts, RunRights rights, const BoardAccount& board) {
  if (board.user == 0) return rights;
  rights.judgedAs = accounts.credentialsOf(board.user, board.group)
                        .value_or(RunRights::Board{board.user, board.group, {}});
  return rights;
}

}  // namespace

std::string RunIdentity::description(AccountHost& accounts) const {
  const std::string who = accounts.describe(account);
  // "the board's account bbs (uid 2001)"; a drive's owner this user namespace does not map shows
  // as the overflow uid, whose account it is not: that is said instead, set off by commas (the
  // second one `closed`).
  const auto boards = [&](bool closed) {
    if (!accounts.unmapped(board)) return "the board's account " + accounts.describe(board);
    return "the board's account, an owner this user namespace does not map (shown as uid " +
           std::to_string(board) + ")" + (closed ? "," : "");
  };
  switch (way) {
    case Way::BoardsOwn:
      return who + ", the board's account";
    case Way::OtherAccount:
      return who + ", not " + boards(false);
    case Way::RootsOwnDrive:
      return who + ", on root's own drive";
    case Way::BecameBoard:
      return who + ", the board's account, taken by " + accounts.describe(startedAs);
    case Way::KeptPrivilege:
      if (account == board) return who + ", the board's account, with a capability it kept";
      return who + ", which could not become " + boards(true) + " and keeps its own group (gid " +
             std::to_string(group) + ") and groups" +
             (capabilitiesKept ? "; some capability kept" : "; every capability given up");
  }
  return who;
}

RunIdentity takeRunIdentity(AccountHost& accounts, const BoardAccount& board) {
  const std::uint32_t self = accounts.user();
  const bool privileged = accounts.privileged();
  RunIdentity identity;
  identity.account = identity.startedAs = self;
  identity.group = accounts.group();
  identity.board = board.user;
  if (!privileged) {
    const bool boards = board.user == self;
    identity.rights =
        boards ? RunRights::boardsOwn() : judgingAs(accounts, RunRights::otherAccount(self), board);
    identity.way = boards ? RunIdentity::Way::BoardsOwn : RunIdentity::Way::OtherAccount;
    return identity;
  }
  identity.rights = RunRights::privileged();
  if (board.user == self && self == 0) {
    // Root's own drive: root keeps its rights, but not for links another account could move.
    identity.way = RunIdentity::Way::RootsOwnDrive;
    return identity;
  }
  accounts.closeLentPrivileges();
  // Never root: a drive of root's gives no other account root's rights.
  const bool became =
      board.user == self || (board.user != 0 && accounts.become(board.user, board.group));
  identity.capabilitiesKept = !accounts.dropEveryCapability();
  // It stays closed to tracing and to core files, which would show what it read as root.
  accounts.stayUndumpable();
  identity.account = accounts.user();
  identity.group = accounts.group();
  if (!became || identity.capabilitiesKept) {
    identity.rights = judgingAs(accounts, identity.rights, board);
    identity.way = RunIdentity::Way::KeptPrivilege;
    return identity;
  }
  identity.rights = RunRights::boardsOwn();
  identity.way = RunIdentity::Way::BecameBoard;
  return identity;
}

}  // namespace vantrel
