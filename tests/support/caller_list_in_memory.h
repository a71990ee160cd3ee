// A drive held in memory with one file, qx/CALLERS.TMP: what the file layer reads of it costs no
// host calls. With a seed, every read gives a random number of bytes, from 1 up to what is asked,
// so that items start and break at every place of a block. Anything that would change the drive
// fails as write-protected.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "files/host_file_system.h"

namespace vantrel::testing {

class CallerListInMemory final : public HostFileSystem {
 public:
  explicit CallerListInMemory(std::string bytes, std::optional<std::uint64_t> shortReadSeed = {})
      : bytes_(std::move(bytes)) {
    if (shortReadSeed) random_.emplace(*shortReadSeed);
  }

  std::vector<std::string> listDirectory(const std::string& dir) override {
    if (dir.empty()) return {"qx"};
    if (dir == "qx") return {"CALLERS.TMP"};
    throw HostError{ENOENT};
  }
  HostAttributes attributes(const std::string& path) override {
    if (path == "qx") return {HostKind::Directory, true, 0, {}};
    if (path == FILE) return {HostKind::Regular, true, 0, {0, 0, bytes_.size()}};
    return {};
  }
  void removeFile(const std::string&) override { throw HostError{EROFS}; }
  HostFile openFile(const std::string& path, OpenMode mode) override {
    if (path != FILE) throw HostError{ENOENT};
    if (mode != OpenMode::Read) throw HostError{EROFS};
    return HostFile{3};
  }
  HostFile createFile(const std::string&) override { throw HostError{EROFS}; }
  std::size_t readAt(HostFile, std::uint64_t offset, std::span<char> buffer) override {
    if (offset >= bytes_.size()) return 0;
    std::size_t got = std::min(buffer.size(), bytes_.size() - static_cast<std::size_t>(offset));
    if (random_) got = std::uniform_int_distribution<std::size_t>(1, got)(*random_);
    std::memcpy(buffer.data(), bytes_.data() + offset, got);
    return got;
  }
  void writeAt(HostFile, std::uint64_t, std::span<const char>) override { throw HostError{EROFS}; }
  std::uint64_t fileSize(HostFile) override { return bytes_.size(); }
  void startWriteback(HostFile, std::uint64_t, std::uint64_t) override {}
  void syncFile(HostFile) override {}
  void syncDirectory(const std::string&) override {}
  void closeFile(HostFile) override {}

 private:
  static constexpr const char* FILE = "qx/CALLERS.TMP";
  std::string bytes_;
  std::optional<std::mt19937_64> random_;
};

}  // namespace vantrel::testing
