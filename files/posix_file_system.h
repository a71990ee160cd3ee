// The real host file system: POSIX calls under one root directory.
#pragma once

#include <string>

#include "files/host_file_system.h"

namespace vantrel {

class PosixFileSystem final : public HostFileSystem {
 public:
  // `root` is the host directory that stands for the drive's root (the working directory: ".").
  explicit PosixFileSystem(std::string root = ".");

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

 private:
  std::string hostPath(const std::string& path) const;
  std::string root_;
};

}  // namespace vantrel
