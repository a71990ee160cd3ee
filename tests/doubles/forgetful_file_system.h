// A HostFileSystem that remembers what a power cut would leave on the disk. Every call goes on
// to a real file system under `root`; besides, for each file the run touches, it keeps the bytes
// and the existence that are on stable storage: what the file was before the run touched it,
// its data as of its last syncFile, and its directory entry as of the last syncDirectory of its
// directory. Written but unsynced bytes are kept aside from that and dropped at a power cut.
//
// Whether directory changes that were never synced survive a power cut is up to the file system
// (a journal may have committed them on its own); `imageAfterPowerCut` takes either answer, so a
// test can check the worst case of both: a removal that survived while unsynced data did not.
//
// Calls may come from several threads: each is made, and looked at by afterCall, one at a time;
// imageAfterPowerCut may be asked meanwhile.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "files/host/forwarding_file_system.h"
#include "files/host/host_file_system.h"

namespace vantrel::test {

enum class UnsyncedEntries { Survive, Vanish };

class ForgetfulFileSystem final : public ForwardingFileSystem {
 public:
  ForgetfulFileSystem(HostFileSystem& real, std::filesystem::path root)
      : ForwardingFileSystem(real), root_(std::move(root)) {}

  // Called after every call that reached the real file system.
  std::function<void()> afterCall;

  // What `path` would hold after a power cut now; nullopt when it would not exist.
  std::optional<std::string> imageAfterPowerCut(const std::string& path,
                                                UnsyncedEntries entries) const {
    const std::lock_guard lock(mutex_);
    const auto known = stable_.find(path);
    if (known == stable_.end()) return contents(path);  // never touched: as it is
    const bool exists =
        entries == UnsyncedEntries::Survive ? contents(path).has_value() : known->second.exists;
    if (!exists) return std::nullopt;
    return known->second.data;
  }

  std::vector<std::string> listDirectory(
      const std::string& dir, const std::function<bool(std::string_view)>& keep) override {
    const std::lock_guard lock(mutex_);
    auto names = target().listDirectory(dir, keep);
    done();
    return names;
  }
  HostAttributes attributes(const std::string& path) override {
    const std::lock_guard lock(mutex_);
    auto result = target().attributes(path);
    done();
    return result;
  }
  void removeFile(const std::string& path) override {
    const std::lock_guard lock(mutex_);
    remember(path);
    target().removeFile(path);
    done();
  }
  void removeOpenFile(const std::string& path, HostFile file) override {
    const std::lock_guard lock(mutex_);
    remember(path);
    target().removeOpenFile(path, file);
    done();
  }
  void truncateFile(HostFile file, std::uint64_t length) override {
    const std::lock_guard lock(mutex_);
    target().truncateFile(file, length);
    done();
  }
  // The images are read in the run's own process, whose opens a lease would make wait: the
  // files are never held alone here.
  int holdAlone(HostFile) override { return ENOSYS; }
  HostFile openFile(const std::string& path, OpenMode mode) override {
    const std::lock_guard lock(mutex_);
    remember(path);
    HostFile file = target().openFile(path, mode);
    open_[file.handle] = path;
    done();
    return file;
  }
  HostFile createFile(const std::string& path) override {
    const std::lock_guard lock(mutex_);
    remember(path);
    HostFile file = target().createFile(path);
    open_[file.handle] = path;
    done();
    return file;
  }
  HostFile createFileLike(const std::string& path, HostFile model) override {
    const std::lock_guard lock(mutex_);
    remember(path);
    HostFile file = target().createFileLike(path, model);
    open_[file.handle] = path;
    done();
    return file;
  }
  std::size_t readAt(HostFile file, std::uint64_t offset, std::span<char> buffer) override {
    const std::lock_guard lock(mutex_);
    std::size_t got = target().readAt(file, offset, buffer);
    done();
    return got;
  }
  void writeAt(HostFile file, std::uint64_t offset, std::span<const char> bytes) override {
    const std::lock_guard lock(mutex_);
    target().writeAt(file, offset, bytes);
    done();
  }
  std::uint64_t fileSize(HostFile file) override {
    const std::lock_guard lock(mutex_);
    auto size = target().fileSize(file);
    done();
    return size;
  }
  // Written bytes stay unsynced until syncFile, whatever the hint started.
  void startWriteback(HostFile file, std::uint64_t offset, std::uint64_t length) override {
    const std::lock_guard lock(mutex_);
    target().startWriteback(file, offset, length);
    done();
  }
  void syncFile(HostFile file) override {
    const std::lock_guard lock(mutex_);
    target().syncFile(file);
    const std::string& path = open_.at(file.handle);
    stable_[path].data = contents(path).value_or("");
    done();
  }
  void syncDirectory(const std::string& dir) override {
    const std::lock_guard lock(mutex_);
    target().syncDirectory(dir);
    for (auto& [path, stable] : stable_) {
      if (std::filesystem::path(path).parent_path() == std::filesystem::path(dir))
        stable.exists = contents(path).has_value();
    }
    done();
  }
  void closeFile(HostFile file) override {
    const std::lock_guard lock(mutex_);
    open_.erase(file.handle);
    target().closeFile(file);
    done();
  }
  FileExtent fileExtent(HostFile file, std::uint64_t offset) override {
    const std::lock_guard lock(mutex_);
    const FileExtent extent = target().fileExtent(file, offset);
    done();
    return extent;
  }

 private:
  struct Stable {
    bool exists = false;
    std::string data;
  };

  std::optional<std::string> contents(const std::string& path) const {
    const std::filesystem::path full = root_ / path;
    std::error_code error;
    if (!std::filesystem::is_regular_file(full, error)) return std::nullopt;
    std::ifstream in(full, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The first time the run touches `path`, what is there is on stable storage.
  void remember(const std::string& path) {
    if (stable_.count(path) != 0) return;
    const auto now = contents(path);
    stable_[path] = {now.has_value(), now.value_or("")};
  }
  void done() {
    if (afterCall) afterCall();
  }

  std::filesystem::path root_;
  mutable std::recursive_mutex mutex_;
  std::map<std::string, Stable> stable_;
  std::map<int, std::string> open_;
};

}  // namespace vantrel::test
