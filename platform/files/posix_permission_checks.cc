// What the host would refuse this run, asked without doing it (the dry run's checks). Each
// question is asked of the directory that holds the file, reached through the same walk the
// call itself would make; a file's names, of the file the dry run opened.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/capabilities/posix_capabilities.h"
#include "platform/files/posix_board_rights.h"
#include "platform/files/posix_calls.h"
#include "platform/files/posix_file_system.h"

namespace vantrel {
namespace {

using posix::fail;
using posix::failWithErrno;
using posix::hasEffectiveCapability;

bool inGroup(gid_t group) {
  if (getegid() == group) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = getgroups(count, groups.data());
  if (got < 0) return false;
  groups.resize(static_cast<std::size_t>(got));
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Whether a file this run creates in `directory` can be given to the directory's owner and
// group, as the creation will do.
bool canGiveAway(const struct stat& directory) {
  if (hasEffectiveCapability(CAP_CHOWN)) return true;
  // Without the capability only the owner may change a file's group, to one of its own.
  const gid_t made = (directory.st_mode & S_ISGID) != 0 ? directory.st_gid : getegid();
  return geteuid() == directory.st_uid && (made == directory.st_gid || inGroup(directory.st_gid));
}

void mayChangeEntries(int directory) {
  if (faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) == -1) failWithErrno();
}

}  // namespace

PosixFileSystem::Holder PosixFileSystem::holderOf(const std::string& path) const {
  const std::size_t slash = path.rfind('/');
  const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
  const PathPlace at = place(parent, true);
  Holder holder;
  holder.directory = UniqueFd(posix::retrying([&] {
    return openat(at.directory, at.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | at.noFollow);
  }));
  if (holder.directory.get() < 0) failWithErrno();
  holder.name = slash == std::string::npos ? path : path.substr(slash + 1);
  return holder;
}

std::optional<FileIdentity> PosixFileSystem::checkRemove(const std::string& path) {
  const Holder at = holderOf(path);
  // Asked first, as the removal asks it.
  if (const int refused = boardRefusesDeleting(rights_, at.directory.get(), at.name)) {
    fail(refused);
  }
  mayChangeEntries(at.directory.get());
  struct stat entry {};
  if (fstatat(at.directory.get(), at.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == -1) {
    failWithErrno();
  }
  // In a sticky directory only the owner of the entry or of the directory may remove it.
  struct stat directory {};
  if (fstat(at.directory.get(), &directory) == -1) failWithErrno();
  if ((directory.st_mode & S_ISVTX) != 0 && !hasEffectiveCapability(CAP_FOWNER) &&
      geteuid() != directory.st_uid && geteuid() != entry.st_uid) {
    fail(EPERM);
  }
  if (S_ISLNK(entry.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(entry.st_dev),
                      static_cast<std::uint64_t>(entry.st_ino),
                      static_cast<std::uint64_t>(entry.st_size)};
}

void PosixFileSystem::checkNames(HostFile file, std::span<const FileIdentity> removed) {
  if (!rights_.refuseSecondNames) return;
  struct stat info {};
  if (fstat(file.handle, &info) == -1) failWithErrno();
  const auto gone = std::count_if(removed.begin(), removed.end(), [&](const FileIdentity& name) {
    return name.device == static_cast<std::uint64_t>(info.st_dev) &&
           name.inode == static_cast<std::uint64_t>(info.st_ino);
  });
  if (info.st_nlink > static_cast<nlink_t>(gone) + 1) fail(HostError::SEVERAL_NAMES);
}

bool PosixFileSystem::leadsThrough(const std::string& path, std::span<const std::string> removed) {
  // Each entry as its directory and name, so that any walk that looks it up is known.
  struct Entry {
    dev_t device;
    ino_t inode;
    std::string name;
  };
  std::vector<Entry> entries;
  for (const std::string& each : removed) {
    try {
      const Holder at = holderOf(each);
      struct stat directory {};
      if (fstat(at.directory.get(), &directory) == 0)
        entries.push_back({directory.st_dev, directory.st_ino, at.name});
    } catch (const HostError&) {
      // Its directory is not reached: no walk looks it up.
    }
  }
  if (entries.empty()) return false;
  return walk_.looksUp(path, [&](int directory, const std::string& name) {
    struct stat holder {};
    if (fstat(directory, &holder) != 0) return false;
    return std::any_of(entries.begin(), entries.end(), [&](const Entry& entry) {
      return entry.device == holder.st_dev && entry.inode == holder.st_ino && entry.name == name;
    });
  });
}

void PosixFileSystem::checkOpenForWriting(const std::string& path) {
  const PathPlace at = place(path, true);
  if (faccessat(at.directory, at.name.c_str(), R_OK | W_OK, AT_EACCESS | at.atNoFollow) == -1) {
    failWithErrno();
  }
  struct stat file {};
  if (fstatat(at.directory, at.name.c_str(), &file, at.atNoFollow) == -1) failWithErrno();
  if (const int refused = boardRefusesOpening(rights_, file, OpenMode::ReadWrite)) fail(refused);
}

void PosixFileSystem::checkCreate(const std::string& path) {
  const Holder at = holderOf(path);
  if (const int refused = boardRefusesCreating(rights_, at.directory.get())) fail(refused);
  mayChangeEntries(at.directory.get());
  // The creation asks for a new file: anything under the name, a dangling link too, refuses it.
  struct stat entry {};
  if (fstatat(at.directory.get(), at.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISLNK(entry.st_mode)) fail(EEXIST);
    fail(rights_.links != RunRights::Links::All ? HostError::UNFOLLOWED_LINK
                                                : HostError::DANGLING_LINK);
  }
  if (rights_.giveCreatedFiles) {
    struct stat directory {};
    if (fstat(at.directory.get(), &directory) == -1) failWithErrno();
    if (!canGiveAway(directory)) fail(HostError::NOT_GIVEN_AWAY);
  }
}

}  // namespace vantrel
