// A drive held in memory with one file, qx/CALLERS.TMP, for the fuzz targets: what the file layer
// reads of it costs no host calls. Anything that would change the drive fails as write-protected.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "files/host_file_system.h"

namespace vantrel::fuzzing {

// Serves the file layer's calls from one string, set at construction and never altered afterwards.
// Paths matter only to listDirectory, attributes and openFile. The handle openFile gives out is
// ignored by the other methods, and no read position is kept, so reads may come in any order and
// repeat.
class MemoryFileSystem final : public HostFileSystem {
 public:
  explicit MemoryFileSystem(std::string bytes) : bytes_(std::move(bytes)) {}

  std::vector<std::string> listDirectory(const std::string& dir) override {
    if (dir.empty()) return {"qx"};
    if (dir == "qx") return {"CALLERS.TMP"};
    throw HostError{ENOENT};
  }
  HostAttributes attributes(const std::string& path) override {
    if (path == "qx") return {HostKind::Directory, true, 0};
    if (path == FILE) return {HostKind::Regular, true, 0};
    // An unknown path gets default attributes here, where listDirectory and openFile throw ENOENT.
    return {};
  }
  void removeFile(const std::string&) override { throw HostError{EROFS}; }
  HostFile openFile(const std::string& path, OpenMode mode) override {
    // Tested before the mode, so a wrong path gives ENOENT even when opened for writing.
    if (path != FILE) throw HostError{ENOENT};
    if (mode != OpenMode::Read) throw HostError{EROFS};
    return HostFile{3};
  }
  HostFile createFile(const std::string&) override { throw HostError{EROFS}; }
  std::size_t readAt(HostFile, std::uint64_t offset, std::span<char> buffer) override {
    // Must precede the subtraction below, which would wrap for an offset past the end. With 10
    // bytes held and a buffer of 4, offset 8 gives 2 and offset 10 gives 0.
    if (offset >= bytes_.size()) return 0;
    const std::size_t got =
        std::min(buffer.size(), bytes_.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer.data(), bytes_.data() + offset, got);
    return got;
  }
  void writeAt(HostFile, std::uint64_t, std::span<const char>) override { throw HostError{EROFS}; }
  std::uint64_t fileSize(HostFile) override { return bytes_.size(); }
  void syncFile(HostFile) override {}
  void syncDirectory(const std::string&) override {}
  void closeFile(HostFile) override {}

 private:
  static constexpr const char* FILE = "qx/CALLERS.TMP";
  std::string bytes_;
};

}  // namespace vantrel::fuzzing
