// Who a run is on the host, decided once, from the board's directories as the run then holds
// them, before anything in them is opened.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "files/host/run_rights.h"
#include "platform/files/posix_drive_root.h"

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
  // accounts up by name, so it is asked only where it is shown.
  std::string description() const;
};

// Holds each of `directories` (DOS paths, each inside the one before) in `drive`, once: the
// directory DOS takes for its name, opened through a walk with the strictest rules this account
// can have (never through a link those rules do not trust), or that there is none, and then
// nothing inside it. Finds the board's account from the directories held (the owner of the first
// that is not root's) and takes the rights a run has there. A privileged process (effective
// user root, or any capability) but root on root's own drive first empties its bounding set and
// gives up gaining privileges (no_new_privs), then becomes that account, its supplementary
// groups, group and uid together or none of them, gives up every capability and stays
// non-dumpable; one that cannot change its uid keeps its own groups, gives up what it can and
// keeps the strict rules of a privileged run. Any other account keeps its identity: the board's
// own run follows its links as the kernel does, another account only its own and root's. Every
// run other than the board's own and root's on root's own drive also judges what it does as the
// board's account (RunRights::judgedAs). With `onlyLooking` (a dry run) the directories are
// looked at as HostFileSystem::onlyLook tells.
RunIdentity takeRunIdentity(DriveRoot& drive, std::span<const std::string_view> directories,
                            bool onlyLooking);

}  // namespace vantrel
