// A host file system held in memory: directories and regular files, no attributes, nothing
// synced. What the file layer does over it costs no host calls, so the benchmarks of the channels
// measure the layer alone, and random inputs can be read in great numbers.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/host/host_file_system.h"

namespace vantrel::test {

class MemoryFileSystem final : public HostFileSystem {
 public:
  // Makes directory `dir` and the ones above it.
  void makeDirectory(const std::string& dir) {
    for (std::size_t slash = dir.find('/'); slash != std::string::npos;
         slash = dir.find('/', slash + 1))
      directories_.insert(dir.substr(0, slash));
    directories_.insert(dir);
  }
  std::string& contents(const std::string& path) { return files_[path]; }

  std::vector<std::string> listDirectory(
      const std::string& dir, const std::function<bool(std::string_view)>& keep) override {
    if (!isDirectory(dir)) throw HostError{ENOENT};
    std::vector<std::string> names;
    const std::string prefix = dir.empty() ? "" : dir + "/";
    const auto add = [&](const std::string& path) {
      if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
          path.find('/', prefix.size()) == std::string::npos &&
          keep(std::string_view(path).substr(prefix.size())))
        names.push_back(path.substr(prefix.size()));
    };
    for (const auto& [path, bytes] : files_) add(path);
    for (const auto& path : directories_) add(path);
    return names;
  }
  HostAttributes attributes(const std::string& path) override {
    HostAttributes result;
    if (isDirectory(path)) result.kind = HostKind::Directory;
    if (const auto file = files_.find(path); file != files_.end()) {
      result.kind = HostKind::Regular;
      result.identity = identityOf(path);
    }
    return result;
  }
  void removeFile(const std::string& path) override {
    if (files_.erase(path) == 0) throw HostError{ENOENT};
  }
  void removeOpenFile(const std::string& path, HostFile) override { removeFile(path); }
  HostFile openFile(const std::string& path, OpenMode) override {
    if (files_.count(path) == 0) throw HostError{ENOENT};
    open_.push_back(path);
    return HostFile{static_cast<int>(open_.size() - 1)};
  }
  HostFile createFileLike(const std::string& path, HostFile) override { return createFile(path); }
  HostFile createFile(const std::string& path) override {
    if (files_.count(path) != 0) throw HostError{EEXIST};
    files_[path];
    return openFile(path, OpenMode::ReadWrite);
  }
  std::size_t readAt(HostFile file, std::uint64_t offset, std::span<char> buffer) override {
    const std::string& bytes = files_.at(open_.at(static_cast<std::size_t>(file.handle)));
    if (offset >= bytes.size()) return 0;
    const std::size_t got = std::min(buffer.size(), bytes.size() - offset);
    std::memcpy(buffer.data(), bytes.data() + offset, got);
    return got;
  }
  void writeAt(HostFile file, std::uint64_t offset, std::span<const char> bytes) override {
    std::string& target = files_.at(open_.at(static_cast<std::size_t>(file.handle)));
    if (atEnd_.count(file.handle) != 0) offset = target.size();
    if (target.size() < offset + bytes.size()) target.resize(offset + bytes.size());
    std::memcpy(target.data() + offset, bytes.data(), bytes.size());
  }
  void writeAtEndFromHere(HostFile file) override { atEnd_.insert(file.handle); }
  std::uint64_t fileSize(HostFile file) override {
    return files_.at(open_.at(static_cast<std::size_t>(file.handle))).size();
  }
  void startWriteback(HostFile, std::uint64_t, std::uint64_t) override {}
  void syncFile(HostFile) override {}
  void syncDirectory(const std::string&) override {}
  void closeFile(HostFile) override {}
  void truncateFile(HostFile file, std::uint64_t length) override {
    files_.at(open_.at(static_cast<std::size_t>(file.handle))).resize(length);
  }
  FileExtent fileExtent(HostFile file, std::uint64_t) override {
    FileExtent extent;
    extent.identity = identityOf(open_.at(static_cast<std::size_t>(file.handle)));
    extent.holeAt = extent.identity.size;
    return extent;
  }

 private:
  bool isDirectory(const std::string& path) const {
    return path.empty() || directories_.count(path) != 0;
  }
  // Each path is a file of its own: its inode is given when it is first asked for.
  FileIdentity identityOf(const std::string& path) {
    const std::uint64_t inode = inodes_.try_emplace(path, inodes_.size() + 1).first->second;
    return {0, inode, files_.at(path).size()};
  }

  std::map<std::string, std::string> files_;
  std::set<std::string> directories_;
  std::vector<std::string> open_;  // by handle; handles are never reused
  std::set<int> atEnd_;            // handles whose writes go at the file's end
  std::map<std::string, std::uint64_t> inodes_;
};

// A drive in memory whose c:\qx\callers.tmp holds `bytes`, beside the directory c:\qx\work.
inline void layCallerList(MemoryFileSystem& drive, std::string bytes) {
  drive.makeDirectory("qx/work");
  drive.contents("qx/CALLERS.TMP") = std::move(bytes);
}

}  // namespace vantrel::test
