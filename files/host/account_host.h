// The host's accounts and this process's privileges: what the run asks of the host to take its
// identity. Whose drive it is, and what the run becomes, the run decides (cleanup/run_identity.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "files/host/run_rights.h"

namespace vantrel {

class AccountHost {
 public:
  virtual ~AccountHost() = default;

  // The effective user and group now.
  virtual std::uint32_t user() = 0;
  virtual std::uint32_t group() = 0;
  // Whether the process is privileged: effective user root, or any capability held.
  virtual bool privileged() = 0;
  // Account `user` as the kernel would know it once a run became it: its group and supplementary
  // groups from the account database or, for an account the host cannot name, `directoryGroup`
  // alone. Nothing when its groups cannot be found.
  virtual std::optional<RunRights::Board> credentialsOf(std::uint32_t user,
                                                        std::uint32_t directoryGroup) = 0;
  // Closes what a later change could lend back, while the privilege to do so is still held: the
  // bounding set, and any privilege a program run from here would gain (no_new_privs).
  virtual void closeLentPrivileges() = 0;
  // Becomes account `user` whole, or not at all: its supplementary groups, group and uid, as
  // credentialsOf tells them. False when the host refuses any of them; the groups already
  // changed then go back to this process's own.
  virtual bool become(std::uint32_t user, std::uint32_t directoryGroup) = 0;
  // Gives up every capability; false when some remains.
  virtual bool dropEveryCapability() = 0;
  // Keeps the process closed to tracing and to core files, which would show what it read while
  // privileged.
  virtual void stayUndumpable() = 0;
  // "bbs (uid 2001)", or "uid 2001" for an account the host cannot name.
  virtual std::string describe(std::uint32_t user) = 0;
  // Whether `user` is the id the kernel shows for an owner this user namespace does not map (the
  // overflow uid, when the namespace maps no id to it): then it names no account.
  virtual bool unmapped(std::uint32_t user) = 0;
};

}  // namespace vantrel
