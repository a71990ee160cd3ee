// Who a run is on the host, decided once, before anything in the drive is opened.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "files/run_rights.h"

namespace vantrel {

struct RunIdentity {
  RunRights rights;
  // Who the run is now, for the sysop: "bbs (uid 2001)", and how it came to be that account:
  // "the board's account, taken by root (uid 0)".
  std::string account;
  std::string how;
  // A privileged run that could not become the board's account: worth a line to the sysop, for
  // every stage may then fail for want of rights.
  bool keptPrivilege = false;
};

// Finds the board's account on the drive at `root` (the owner of the first of `directories`
// that is not root's) and takes the rights a run has there. A privileged process (effective
// user root, or any capability) becomes that account, with its group and supplementary groups,
// and gives up every capability; one that cannot change its identity gives up what it can and
// keeps the strict rules of a privileged run. Any other account keeps its identity: the board's
// own run follows its links as the kernel does, another account only its own and root's.
RunIdentity takeRunIdentity(const std::string& root, std::span<const std::string_view> directories);

}  // namespace vantrel
