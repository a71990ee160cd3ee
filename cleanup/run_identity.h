// Who a run is on the host: decided once, from whose drive it is (files/dos/board_account.h),
// before anything in the board's directories is opened.
#pragma once

#include <cstdint>
#include <string>

#include "files/dos/board_account.h"
#include "files/host/account_host.h"
#include "files/host/run_rights.h"

namespace vantrel {

struct RunIdentity {
  // How the run came to be the account it is.
  enum class Way {
    BoardsOwn,      // the board's own account ran it
    OtherAccount,   // another ordinary account ran it
    RootsOwnDrive,  // root ran it on a drive of root's
    BecameBoard,    // a privileged run became the board's account
    KeptPrivilege,  // a privileged run that could not become the board's account
  };
  RunRights rights;
  Way way = Way::BoardsOwn;
  std::uint32_t account = 0;    // the effective user now
  std::uint32_t group = 0;      // the effective group now
  std::uint32_t startedAs = 0;  // the effective user that started the run
  std::uint32_t board = 0;      // the board's account
  bool capabilitiesKept = false;

  // For the sysop: "bbs (uid 2001), the board's account, taken by root (uid 0)". Looks the
  // accounts up by name in `accounts`, so it is asked only where it is shown.
  std::string description(AccountHost& accounts) const;
};

// Takes the rights a run has on the drive of `board`. A privileged process (effective user
// root, or any capability) but root on root's own drive first closes what a later change could
// lend back, then becomes the board's account, its supplementary groups, group and uid together
// or none of them, gives up every capability and stays non-dumpable; one that cannot change its
// uid keeps its own groups, gives up what it can and keeps the strict rules of a privileged run.
// Any other account keeps its identity: the board's own run follows its links as the kernel
// does, another account only its own and root's. Every run other than the board's own and
// root's on root's own drive also judges what it does as the board's account
// (RunRights::judgedAs).
RunIdentity takeRunIdentity(AccountHost& accounts, const BoardAccount& board);

}  // namespace vantrel
