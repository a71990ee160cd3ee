// The real host file system: POSIX calls under one root directory.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "files/host/host_file_system.h"
#include "files/host/host_permissions.h"
#include "files/host/run_rights.h"
#include "platform/files/posix_drive_root.h"
#include "platform/files/posix_path_walk.h"

struct stat;

namespace vantrel {

class PosixFileSystem final : public HostFileSystem, public HostPermissions {
 public:
  // `root` is the host directory that stands for the drive's root (the working directory: ".");
  // `rights` say which links the run follows and which files it refuses or gives away.
  explicit PosixFileSystem(std::string root = ".", RunRights rights = RunRights::boardsOwn());
  // On `drive`, which outlives it: every path through a directory held there starts from it.
  PosixFileSystem(const DriveRoot& drive, RunRights rights);

  // The directory at `path`, opened (O_PATH) through the run's walk, never through a link the
  // walk does not follow, and what its descriptor shows of it; for the drive to hold. Where the
  // walk opened it to look at it, that descriptor, and the directory that onlyKinds' look at
  // `path` found is that one.
  OpenedDirectory openDirectory(const std::string& path);

  std::vector<std::string> listDirectory(
      const std::string& dir, const std::function<bool(std::string_view)>& keep) override;
  HostAttributes attributes(const std::string& path) override;
  void removeFile(const std::string& path) override;
  void removeOpenFile(const std::string& path, HostFile file) override;
  HostFile openFile(const std::string& path, OpenMode mode) override;
  HostFile createFile(const std::string& path) override;
  HostFile createFileLike(const std::string& path, HostFile model) override;
  // A file read from its start once (willUse) has its cache let go behind the reads, a MiB at a
  // time (posix_fadvise POSIX_FADV_DONTNEED), so that a long list does not crowd out the pages
  // the log needs.
  std::size_t readAt(HostFile file, std::uint64_t offset, std::span<char> buffer) override;
  void willUse(HostFile file, const FileUse& use) override;
  void writeAt(HostFile file, std::uint64_t offset, std::span<const char> bytes) override;
  // O_APPEND on the file's descriptor (fcntl F_GETFL, F_SETFL).
  void writeAtEndFromHere(HostFile file) override;
  std::uint64_t fileSize(HostFile file) override;
  void startWriteback(HostFile file, std::uint64_t offset, std::uint64_t length) override;
  void syncFile(HostFile file) override;
  void syncDirectory(const std::string& dir) override;
  void closeFile(HostFile file) override;
  void truncateFile(HostFile file, std::uint64_t length) override;

  // File leases (fcntl F_SETLEASE, posix_file_sharing.cc). Another process that waits for a file
  // held alone is told only while the lease is certain to hold: well within the host's lease
  // break time (/proc/sys/fs/lease-break-time) of its taking, after which the kernel may end it.
  int holdAlone(HostFile file) override;
  Sharing sharing(HostFile file) override;
  bool releaseAlone(HostFile file) override;
  bool waitAlone(HostFile file) override;

  // From here on opens for reading and lists with O_NOATIME where the host lets this process
  // (the file's owner, or CAP_FOWNER), and opens for reading a file of several names.
  void onlyLook() override { looking_ = true; }
  // From here on `attributes` tells a name's kind, owner and group alone, from one look at its
  // entry: no file is opened and no DOS attribute read (they read as none). A directory it looks
  // at through the walk stays open, the last one, for openDirectory to hold. For the look that
  // decides whose drive it is, made before the run takes its identity.
  void onlyKinds() { kindsOnly_ = true; }

  // Asked of the kernel for this process's effective identity (access(2) with AT_EACCESS) of the
  // directory that holds the file (or of the file itself, for writing), reached through the walk
  // the call itself would make, with the sticky directory's rule and the giving away of a created
  // file on top. Not asked: immutable and append-only file flags, and security modules.
  std::optional<FileIdentity> checkRemove(const std::string& path) override;
  void checkOpenForWriting(const std::string& path) override;
  void checkCreate(const std::string& path) override;
  // Opens the file as removeFile would and takes its lease for a moment.
  void checkNotInUse(const std::string& path) override;
  // fstat of the open file.
  void checkNames(HostFile file, std::span<const FileIdentity> removed) override;
  // The run's walk one part at a time, for the board's own run too.
  bool leadsThrough(const std::string& path, std::span<const std::string> removed) override;

  // fstat, then lseek with SEEK_HOLE (posix_file_extent.cc).
  FileExtent fileExtent(HostFile file, std::uint64_t offset) override;

 private:
  // The directory that holds the last part of `path`, opened through the run's walk.
  struct Holder {
    UniqueFd directory;
    std::string name;
  };

  // A file held alone, and when its lease was taken.
  struct Held {
    int handle;
    std::chrono::steady_clock::time_point since;
    std::uint64_t device;
    std::uint64_t inode;
  };

  // Creates `path` with open flags `access` and permission bits `bits`, like `like` if given.
  HostFile createWith(const std::string& path, int access, unsigned bits, const struct stat* like);
  // The descriptor of the file held alone that `entry` is, or -1.
  int heldAs(const struct stat& entry);
  // Lets go of the cache of a file read once, up to the last whole MiB before `readTo`.
  void letReadCacheGo(HostFile file, std::uint64_t readTo);
  // Remembers that `file` is held alone, from now.
  void remember(HostFile file);
  // Forgets that `file` is held alone; gives whether it was.
  bool forgetHeld(HostFile file);
  PathPlace place(const std::string& path, bool followLast, bool keepLast = false) const;
  Holder holderOf(const std::string& path) const;
  std::unique_ptr<DriveRoot> ownDrive_;  // when it was given only the root's path
  const DriveRoot& drive_;
  RunRights rights_;
  PathWalk walk_;
  std::mutex heldLock_;
  std::vector<Held> held_;
  // Files read once, and how far their cache has been let go. The read-ahead thread reads them.
  struct ReadOnce {
    int handle;
    std::uint64_t dropped;
  };
  std::mutex readOnceLock_;
  std::vector<ReadOnce> readOnce_;
  bool looking_ = false;
  bool kindsOnly_ = false;
  // With kindsOnly_: the directory the last look found, and its path.
  std::string lookedAtPath_;
  OpenedDirectory lookedAt_;
};

}  // namespace vantrel
