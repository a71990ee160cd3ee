#include "platform/process/posix_account_host.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/capabilities/posix_capabilities.h"
#include "platform/process/user_namespace.h"

namespace vantrel {
namespace {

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
  if (count == 0) return own;  // the count was the whole answer
  own.supplementary.resize(static_cast<std::size_t>(count));
  if (getgroups(count, own.supplementary.data()) != count) return std::nullopt;
  return own;
}

}  // namespace

std::uint32_t PosixAccountHost::user() {
  if (!user_) user_ = geteuid();
  return *user_;
}

std::uint32_t PosixAccountHost::group() {
  if (!group_) group_ = getegid();
  return *group_;
}

bool PosixAccountHost::privileged() {
  if (!privileged_) privileged_ = user() == 0 || posix::holdsAnyCapability();
  return *privileged_;
}

std::optional<RunRights::Board> PosixAccountHost::credentialsOf(std::uint32_t user,
                                                                std::uint32_t directoryGroup) {
  const passwd* entry = getpwuid(user);
  const gid_t group = entry != nullptr ? entry->pw_gid : directoryGroup;
  std::optional<std::vector<gid_t>> groups = groupsOf(entry, group);
  if (!groups) return std::nullopt;
  return RunRights::Board{user, group, std::move(*groups)};
}

void PosixAccountHost::closeLentPrivileges() {
  static_cast<void>(posix::emptyBoundingSet());
  static_cast<void>(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0));
}

bool PosixAccountHost::become(std::uint32_t user, std::uint32_t directoryGroup) {
  // Without CAP_SETUID and CAP_SETGID, or with ids that this user namespace does not map, the
  // host refuses.
  if (!posix::hasEffectiveCapabilities({CAP_SETUID, CAP_SETGID})) return false;
  const std::optional<RunRights::Board> credentials = credentialsOf(user, directoryGroup);
  const std::optional<OwnGroups> own = ownGroups();
  if (!credentials || !own) return false;
  const std::vector<gid_t>& groups = credentials->groups;
  const gid_t group = credentials->group;
  if (setgroups(groups.size(), groups.data()) != 0) return false;
  // From here the ids may change, even where the host refuses the uid.
  user_.reset();
  group_.reset();
  privileged_.reset();
  if (setresgid(group, group, group) == 0) {
    uid_t real = 0, effective = 0, saved = 0;
    if (setresuid(user, user, user) == 0) {
      return getresuid(&real, &effective, &saved) == 0 && real == user && effective == user &&
             saved == user;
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

bool PosixAccountHost::dropEveryCapability() {
  privileged_.reset();
  return posix::dropEveryCapability();
}

void PosixAccountHost::stayUndumpable() {
  // A change of ids leaves the process as dumpable as fs.suid_dumpable says.
  static_cast<void>(prctl(PR_SET_DUMPABLE, 0, 0, 0, 0));
}

std::string PosixAccountHost::describe(std::uint32_t user) {
  const passwd* entry = getpwuid(user);
  const std::string id = "uid " + std::to_string(user);
  return entry != nullptr ? std::string(entry->pw_name) + " (" + id + ")" : id;
}

bool PosixAccountHost::unmapped(std::uint32_t user) {
  return posix::showsUnmappedUser(user);
}

}  // namespace vantrel
