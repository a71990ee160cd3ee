// How the drive's directories and the entries in them are looked at: held, listed, and each
// entry's kind, owner and DOS attributes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/files/posix_board_rights.h"
#include "platform/files/posix_calls.h"
#include "platform/files/posix_dos_attributes.h"
#include "platform/files/posix_file_system.h"

namespace vantrel {
namespace {

using posix::fail;
using posix::failWithErrno;
using posix::retrying;

HostKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return HostKind::Regular;
  if (S_ISDIR(mode)) return HostKind::Directory;
  return HostKind::Other;
}

// What `info` tells of an entry, DOS attributes `recorded`.
HostAttributes attributesOf(const struct stat& info, unsigned recorded) {
  HostAttributes result;
  result.kind = kindOf(info.st_mode);
  result.unfollowedLink = S_ISLNK(info.st_mode);  // a link the walk would not follow
  result.ownerWritable = (info.st_mode & S_IWUSR) != 0;
  result.owner = info.st_uid;
  result.group = info.st_gid;
  result.identity = {static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::uint64_t>(info.st_size)};
  result.dosAttributes = recorded;
  return result;
}

// Looks at the entry `at` names through its walked directory (the walk's own look, where it
// made one), and reads its DOS attributes from the file itself: a regular file or directory is
// opened (never through a link, never waiting) and both come from that descriptor. Anything else,
// or a file this account cannot open, has no attributes to read, and so has one the board's account
// could not read, for a run that judges as that account. A file the run holds alone is looked at
// through its own descriptor, `held` gives it (-1 for none): another open of it would be taken for
// another process's and break the hold.
template <typename HeldOf>
unsigned lookAtEntry(const PathPlace& at, const RunRights& rights, struct stat& info, HeldOf held) {
  if (at.looked) {
    info = at.seen;
  } else if (retrying([&] {
               return fstatat(at.directory, at.name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
             }) == -1) {
    failWithErrno();
  }
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return 0;
  if (const int own = held(info); own >= 0) return recordedDosAttributesOf(own);
  const UniqueFd file(retrying([&] {
    return openat(at.directory, at.name.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }));
  if (file.get() < 0) return 0;
  if (fstat(file.get(), &info) == -1) failWithErrno();
  if (boardRefusesOpening(rights, info, OpenMode::Read) != 0) return 0;
  return recordedDosAttributesOf(file.get());
}

}  // namespace

OpenedDirectory PosixFileSystem::openDirectory(const std::string& path) {
  if (lookedAt_.fd.get() >= 0 && lookedAtPath_ == path) return std::move(lookedAt_);
  PathPlace at = place(path, true, true);
  if (at.entry.get() >= 0 && S_ISDIR(at.seen.st_mode)) {
    return {std::move(at.entry), attributesOf(at.seen, 0)};
  }
  UniqueFd directory(retrying([&] {
    return openat(at.directory, at.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  }));
  if (directory.get() < 0) failWithErrno();
  struct stat info {};
  if (fstat(directory.get(), &info) != 0) failWithErrno();
  return {std::move(directory), attributesOf(info, 0)};
}

std::vector<std::string> PosixFileSystem::listDirectory(
    const std::string& dir, const std::function<bool(std::string_view)>& keep) {
  const DriveRoot::Start start = drive_.start(dir);
  PathPlace at = place(dir, true);
  // Read with getdents64 into a buffer of the run's own: a directory stream would add a look at
  // the descriptor and two changes of its flags to every listing.
  const UniqueFd directory(
      openQuietly(at, O_RDONLY | O_DIRECTORY | O_CLOEXEC | at.noFollow, looking_));
  if (directory.get() == -1) failWithErrno();
  constexpr std::size_t LISTING_BYTES = 32 * 1024;
  const std::unique_ptr<char[]> buffer(new char[LISTING_BYTES]);
  std::vector<std::string> names;
  for (;;) {
    const ssize_t got =
        retrying([&] { return getdents64(directory.get(), buffer.get(), LISTING_BYTES); });
    if (got == -1) failWithErrno();  // a directory opened for reading only has nothing to lose
    if (got == 0) break;
    for (std::size_t offset = 0; offset < static_cast<std::size_t>(got);) {
      const char* entry = buffer.get() + offset;
      unsigned short length = 0;
      std::memcpy(&length, entry + offsetof(struct dirent64, d_reclen), sizeof length);
      const std::string_view name(entry + offsetof(struct dirent64, d_name));
      offset += length;
      if (name == "." || name == "..") continue;
      if (keep(name)) names.emplace_back(name);
    }
  }
  if (start.rest.empty()) {
    // The held directories under their held names, if the listing keeps them.
    drive_.shapeListing(start.held, names);
    std::erase_if(names, [&](const std::string& name) { return !keep(name); });
  }
  return names;
}

// A dangling link, a link loop and a path through a non-directory or a link that is not followed
// all name nothing: kind Missing. Other failures (no search permission, a device error) are
// raised. The board's own run reads the DOS attributes by name: they only decide what the run
// may match, and the call that then acts on a match walks to it again. A walking run never
// resolves a name twice: it reads them from the very file it looked at.
HostAttributes PosixFileSystem::attributes(const std::string& path) {
  struct stat info {};
  unsigned recorded = 0;
  try {
    PathPlace at = place(path, true, kindsOnly_);
    if (rights_.links == RunRights::Links::All) {
      if (retrying([&] { return fstatat(at.directory, at.name.c_str(), &info, 0); }) == -1) {
        failWithErrno();
      }
      if (!kindsOnly_) recorded = recordedDosAttributes(drive_.kernelPath(path));
    } else if (kindsOnly_) {
      if (at.looked) {
        info = at.seen;
        if (S_ISDIR(info.st_mode) && at.entry.get() >= 0) {
          lookedAtPath_ = path;
          lookedAt_ = {std::move(at.entry), attributesOf(info, 0)};
        }
      } else if (retrying([&] {
                   return fstatat(at.directory, at.name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
                 }) == -1) {
        failWithErrno();
      }
    } else {
      recorded =
          lookAtEntry(at, rights_, info, [&](const struct stat& entry) { return heldAs(entry); });
    }
  } catch (const HostError& error) {
    if (error.code == ENOENT || error.code == ENOTDIR || error.code == ELOOP ||
        error.code == HostError::UNFOLLOWED_LINK) {
      return {};
    }
    throw;
  }
  return attributesOf(info, recorded);
}

}  // namespace vantrel
