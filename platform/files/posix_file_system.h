// The real host file system: POSIX calls under one root directory.
#pragma once

#include <string>

#include "files/host/host_file_system.h"
#include "files/host/host_permissions.h"
#include "files/host/run_rights.h"
#include "platform/files/posix_path_walk.h"

namespace vantrel {

class PosixFileSystem final : public HostFileSystem, public HostPermissions {
 public:
  // `root` is the host directory that stands for the drive's root (the working directory: ".");
  // `rights` say which links the run follows and which files it refuses or gives away.
  explicit PosixFileSystem(std::string root = ".", RunRights rights = RunRights::boardsOwn());

  std::vector<std::string> listDirectory(const std::string& dir) override;
  HostAttributes attributes(const std::string& path) override;
  void removeFile(const std::string& path) override;
  HostFile openFile(const std::string& path, OpenMode mode) override;
  HostFile createFile(const std::string& path) override;
  std::size_t readAt(HostFile file, std::uint64_t offset, std::span<char> buffer) override;
  void writeAt(HostFile file, std::uint64_t offset, std::span<const char> bytes) override;
  std::uint64_t fileSize(HostFile file) override;
  void startWriteback(HostFile file, std::uint64_t offset, std::uint64_t length) override;
  void syncFile(HostFile file) override;
  void syncDirectory(const std::string& dir) override;
  void closeFile(HostFile file) override;
  // From here on opens for reading and lists with O_NOATIME where the host lets this process
  // (the file's owner, or CAP_FOWNER), and opens for reading a file of several names.
  void onlyLook() override { looking_ = true; }

  // Asked of the kernel for this process's effective identity (access(2) with AT_EACCESS) of the
  // directory that holds the file (or of the file itself, for writing), reached through the walk
  // the call itself would make, with the sticky directory's rule and the giving away of a created
  // file on top. Not asked: immutable and append-only file flags, and security modules.
  std::optional<FileIdentity> checkRemove(const std::string& path) override;
  void checkOpenForWriting(const std::string& path) override;
  void checkCreate(const std::string& path) override;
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

  std::string hostPath(const std::string& path) const;
  PathPlace place(const std::string& path, bool followLast) const;
  Holder holderOf(const std::string& path) const;
  std::string root_;
  RunRights rights_;
  UniqueFd rootFd_;
  int rootError_ = 0;  // why the root could not be opened
  PathWalk walk_;
  bool looking_ = false;
};

}  // namespace vantrel
