#include "platform/files/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "platform/files/posix_board_rights.h"
#include "platform/files/posix_calls.h"

namespace vantrel {
namespace {

using posix::fail;
using posix::failWithErrno;
using posix::readAtOffset;
using posix::retrying;
using posix::writeAtOffset;

// A file read once has its cache let go a MiB at a time.
constexpr std::uint64_t CACHE_STEP = std::uint64_t{1} << 20;

off_t toOffset(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) fail(EOVERFLOW);
  return static_cast<off_t>(offset);
}

// A file that a privileged run creates belongs to the owner and group of its directory, so that
// the board's own account can append to it afterwards. Where the host keeps no owners of its own
// (a DOS file system mounted for one account), the file has the directory's owner already. A
// run that may not give files away (no CAP_CHOWN, or ids its namespace does not map) fails.
void giveToDirectoryOwner(int file, int directory) {
  struct stat owner {};
  if (fstat(directory, &owner) == -1) failWithErrno();
  if (fchown(file, owner.st_uid, owner.st_gid) == 0) return;
  const int code = errno;
  struct stat made {};
  if (fstat(file, &made) == 0 && made.st_uid == owner.st_uid && made.st_gid == owner.st_gid) {
    return;
  }
  fail(code == EPERM || code == EINVAL ? HostError::NOT_GIVEN_AWAY : code);
}

// Gives the new file `fd` the owner, group and permission bits of `like`, as far as the run may
// (an ordinary account may give its own files to a group it is in): without the group, its bits
// for the group are left out, so the file is never open to more accounts than `like` was.
void giveLike(int fd, const struct stat& like) {
  static_cast<void>(fchown(fd, like.st_uid, like.st_gid) == 0 ||
                    fchown(fd, static_cast<uid_t>(-1), like.st_gid));
  struct stat made {};
  mode_t bits = like.st_mode & 0777;
  if (fstat(fd, &made) == -1 || made.st_gid != like.st_gid) bits &= static_cast<mode_t>(~S_IRWXG);
  static_cast<void>(fchmod(fd, bits));
}

// Whether the last part of `at` is a symbolic link (one the walk did not follow).
bool isLink(const PathPlace& at) {
  struct stat info {};
  return fstatat(at.directory, at.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(info.st_mode);
}

}  // namespace

PosixFileSystem::PosixFileSystem(std::string root, RunRights rights)
    : ownDrive_(std::make_unique<DriveRoot>(std::move(root))),
      drive_(*ownDrive_),
      rights_(rights),
      walk_(drive_, rights) {}

PosixFileSystem::PosixFileSystem(const DriveRoot& drive, RunRights rights)
    : drive_(drive), rights_(rights), walk_(drive_, rights) {}

int PosixFileSystem::heldAs(const struct stat& entry) {
  const std::lock_guard<std::mutex> guard(heldLock_);
  for (const Held& held : held_) {
    if (held.device == entry.st_dev && held.inode == entry.st_ino) return held.handle;
  }
  return -1;
}

PathPlace PosixFileSystem::place(const std::string& path, bool followLast, bool keepLast) const {
  return walk_.place(path, followLast, keepLast);
}

HostFile PosixFileSystem::openFile(const std::string& path, OpenMode mode) {
  PathPlace at = place(path, true);
  // O_NONBLOCK so that a FIFO or a device cannot hold the open; it is cleared again below.
  int flags = (mode == OpenMode::Read ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
              at.noFollow;
  int fd = openQuietly(at, flags, looking_ && mode == OpenMode::Read);
  if (fd == -1) {
    int code = errno;
    if (code == EISDIR) fail(HostError::NOT_REGULAR_FILE);
    if (code == ELOOP && at.noFollow != 0 && isLink(at)) fail(HostError::UNFOLLOWED_LINK);
    // A socket, or a device without its driver, refuses the open itself.
    if (code == ENXIO || code == ENODEV) {
      struct stat info {};
      if (fstatat(at.directory, at.name.c_str(), &info, at.atNoFollow) == 0 &&
          !S_ISREG(info.st_mode)) {
        fail(HostError::NOT_REGULAR_FILE);
      }
    }
    fail(code);
  }
  HostFile file{fd};
  struct stat info {};
  int code = 0;
  if (fstat(fd, &info) == -1) {
    code = errno;
  } else if (!S_ISREG(info.st_mode)) {
    code = HostError::NOT_REGULAR_FILE;
  } else if (rights_.refuseSecondNames && info.st_nlink > 1 &&
             !(looking_ && mode == OpenMode::Read)) {  // one that looks asks checkNames
    code = HostError::SEVERAL_NAMES;
  } else if (const int refused = boardRefusesOpening(rights_, info, mode); refused != 0) {
    code = refused;
  } else {
    int status = fcntl(fd, F_GETFL);
    if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) code = errno;
  }
  if (code != 0) {
    close(fd);
    fail(code);
  }
  return file;
}

HostFile PosixFileSystem::createFile(const std::string& path) {
  return createWith(path, O_RDWR, 0666, nullptr);
}

HostFile PosixFileSystem::createFileLike(const std::string& path, HostFile model) {
  struct stat like {};
  if (fstat(model.handle, &like) == -1) failWithErrno();
  return createWith(path, O_RDWR, like.st_mode & 0777, &like);
}

HostFile PosixFileSystem::createWith(const std::string& path, int access, unsigned bits,
                                     const struct stat* like) {
  PathPlace at = place(path, false);
  if (const int refused = boardRefusesCreating(rights_, at.directory); refused != 0) fail(refused);
  int flags = O_CREAT | O_EXCL | access | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
  // A file made like another is its owner's alone until it has the other's group.
  const auto created = static_cast<mode_t>(like != nullptr ? bits & S_IRWXU : bits);
  int fd = retrying([&] { return openat(at.directory, at.name.c_str(), flags, created); });
  if (fd == -1) {
    int code = errno;
    // Nothing was found under the name, but a link stands there.
    if (code == EEXIST && isLink(at)) {
      fail(rights_.links != RunRights::Links::All ? HostError::UNFOLLOWED_LINK
                                                  : HostError::DANGLING_LINK);
    }
    fail(code);
  }
  if (rights_.giveCreatedFiles) {
    try {
      giveToDirectoryOwner(fd, at.directory);
    } catch (const HostError&) {
      // Kept as root's, the file would shut the board's account out of its own log.
      unlinkat(at.directory, at.name.c_str(), 0);
      close(fd);
      throw;
    }
  }
  if (like != nullptr) giveLike(fd, *like);
  return HostFile{fd};
}

std::size_t PosixFileSystem::readAt(HostFile file, std::uint64_t offset, std::span<char> buffer) {
  off_t at = toOffset(offset);
  ssize_t got =
      retrying([&] { return readAtOffset(file.handle, buffer.data(), buffer.size(), at); });
  if (got == -1) failWithErrno();
  // Looked at only as a read ends a MiB of the file.
  const std::uint64_t readTo = offset + static_cast<std::uint64_t>(got);
  if (got > 0 && offset / CACHE_STEP != readTo / CACHE_STEP) letReadCacheGo(file, readTo);
  return static_cast<std::size_t>(got);
}

void PosixFileSystem::willUse(HostFile file, const FileUse& use) {
  if (use.way != FileUse::Way::ReadFromStart) return;
  const std::lock_guard<std::mutex> guard(readOnceLock_);
  readOnce_.push_back({file.handle, 0});
}

// Lets go of the cache of a file read once up to `readTo`, the last whole MiB of it.
void PosixFileSystem::letReadCacheGo(HostFile file, std::uint64_t readTo) {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  {
    const std::lock_guard<std::mutex> guard(readOnceLock_);
    for (ReadOnce& once : readOnce_) {
      if (once.handle != file.handle) continue;
      to = readTo / CACHE_STEP * CACHE_STEP;
      if (to <= once.dropped) return;
      from = std::exchange(once.dropped, to);
      break;
    }
  }
  if (to <= from) return;
  // Only a hint: pages still dirty or in use stay.
  static_cast<void>(posix_fadvise(file.handle, static_cast<off_t>(from),
                                  static_cast<off_t>(to - from), POSIX_FADV_DONTNEED));
}

// One host write: a write that stores only part of the block is not continued, it is the disk
// running full.
void PosixFileSystem::writeAt(HostFile file, std::uint64_t offset, std::span<const char> bytes) {
  if (bytes.empty()) return;
  off_t at = toOffset(offset);
  ssize_t put =
      retrying([&] { return writeAtOffset(file.handle, bytes.data(), bytes.size(), at); });
  if (put == -1) failWithErrno();
  if (static_cast<std::size_t>(put) < bytes.size()) fail(HostError::SHORT_WRITE);
}

// On Linux pwrite on a descriptor opened for appending writes at the file's end, whatever its
// offset (pwrite(2)): the blocks keep their calls, and a file shortened from outside meanwhile
// gets them at its new end rather than behind a hole.
void PosixFileSystem::writeAtEndFromHere(HostFile file) {
  const int status = fcntl(file.handle, F_GETFL);
  if (status == -1 || fcntl(file.handle, F_SETFL, status | O_APPEND) == -1) failWithErrno();
}

std::uint64_t PosixFileSystem::fileSize(HostFile file) {
  struct stat info {};
  if (fstat(file.handle, &info) == -1) failWithErrno();
  return static_cast<std::uint64_t>(info.st_size);
}

// A failure here leaves the bytes where they were, dirty: the sync at close writes them and
// reports what fails then.
void PosixFileSystem::startWriteback(HostFile file, std::uint64_t offset, std::uint64_t length) {
  constexpr auto LARGEST = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  if (offset > LARGEST || length > LARGEST - offset) return;
  static_cast<void>(sync_file_range(file.handle, static_cast<off_t>(offset),
                                    static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE));
}

// EINVAL: the file's storage has no notion of syncing, so there is nothing to wait for.
void PosixFileSystem::syncFile(HostFile file) {
  if (retrying([&] { return fsync(file.handle); }) == -1 && errno != EINVAL) failWithErrno();
}

void PosixFileSystem::syncDirectory(const std::string& dir) {
  PathPlace at = place(dir, true);
  int fd = retrying([&] {
    return openat(at.directory, at.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | at.noFollow);
  });
  if (fd == -1) failWithErrno();
  int code = 0;
  if (retrying([&] { return fsync(fd); }) == -1 && errno != EINVAL) code = errno;
  if (close(fd) == -1 && code == 0 && errno != EINTR) code = errno;
  if (code != 0) fail(code);
}

// On Linux the descriptor is released whatever close reports, so close is never repeated; an
// interrupted close has nothing left to report.
void PosixFileSystem::closeFile(HostFile file) {
  forgetHeld(file);
  {
    const std::lock_guard<std::mutex> guard(readOnceLock_);
    std::erase_if(readOnce_, [&](const ReadOnce& once) { return once.handle == file.handle; });
  }
  if (close(file.handle) == -1 && errno != EINTR) failWithErrno();
}

}  // namespace vantrel
