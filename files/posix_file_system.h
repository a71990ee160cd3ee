// The real host file system: POSIX calls under one root directory.
#pragma once

#include <string>

#include "files/host_file_system.h"
#include "files/host_permissions.h"
#include "files/posix_path_walk.h"

namespace vantrel {

// Who the run is on the host. A run as root may reach what the board's account may not, so it
// follows only the symbolic links that root owns (with no second name), opens no file that has
// a second name (a hard link may lead anywhere), and gives a file it creates to the owner and
// group of the file's directory, for the board's own runs to go on with it.
enum class RunAccount { Ordinary, Root };

// Root when the effective user is root.
RunAccount currentRunAccount();

class PosixFileSystem final : public HostFileSystem, public HostPermissions {
 public:
  // `root` is the host directory that stands for the drive's root (the working directory: ".").
  explicit PosixFileSystem(std::string root = ".", RunAccount account = RunAccount::Ordinary);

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

  // Asked of the kernel for this process's effective identity (access(2) with AT_EACCESS) at the
  // place the call itself would walk to, with the sticky directory's rule on top. Not asked:
  // immutable and append-only file flags, and security modules.
  void checkRemove(const std::string& path) override;
  void checkOpenForWriting(const std::string& path) override;
  void checkCreate(const std::string& path) override;

  // fstat, then lseek with SEEK_HOLE (posix_file_extent.cc).
  FileExtent fileExtent(HostFile file, std::uint64_t offset) override;

 private:
  std::string hostPath(const std::string& path) const;
  PathPlace place(const std::string& path, bool followLast) const;
  std::string root_;
  RunAccount account_;
  UniqueFd rootFd_;
  int rootError_ = 0;  // why the root could not be opened
  PathWalk walk_;
};

}  // namespace vantrel
