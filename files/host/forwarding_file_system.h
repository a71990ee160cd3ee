// A HostFileSystem that passes every call on, unchanged, to another one: the base of every layer
// that wraps a file system (the dry run's, the overlapping one, the tests' doubles), so that each
// of them overrides only the calls it changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/host/host_file_system.h"

namespace vantrel {

// Keeps one reference and no other state, so layers can be stacked: a call goes down through each
// wrapper until one handles it itself. Calls that the target makes on itself stay inside the
// target and do not come back through the wrapper's overrides, so a layer that changes one kind of
// operation must override each call that performs it.
class ForwardingFileSystem : public HostFileSystem {
 public:
  explicit ForwardingFileSystem(HostFileSystem& target) : target_(target) {}

  std::vector<std::string> listDirectory(
      const std::string& dir, const std::function<bool(std::string_view)>& keep) override {
    // keep goes down as it came; a layer can instead wrap it in a filter of its own, as
    // DryRunFileSystem does to hide removed names.
    return target_.listDirectory(dir, keep);
  }
  HostAttributes attributes(const std::string& path) override { return target_.attributes(path); }
  void removeFile(const std::string& path) override { target_.removeFile(path); }
  void removeOpenFile(const std::string& path, HostFile file) override {
    // Reaches the target's removeOpenFile directly, not this object's removeFile, so a layer that
    // changes removal overrides both.
    target_.removeOpenFile(path, file);
  }
  HostFile openFile(const std::string& path, OpenMode mode) override {
    return target_.openFile(path, mode);
  }
  HostFile createFile(const std::string& path) override { return target_.createFile(path); }
  HostFile createFileLike(const std::string& path, HostFile model) override {
    // model goes down as it is, so it must be a handle the target knows.
    return target_.createFileLike(path, model);
  }
  std::size_t readAt(HostFile file, std::uint64_t offset, std::span<char> buffer) override {
    return target_.readAt(file, offset, buffer);
  }
  void writeAt(HostFile file, std::uint64_t offset, std::span<const char> bytes) override {
    target_.writeAt(file, offset, bytes);
  }
  void writeAtEndFromHere(HostFile file) override { target_.writeAtEndFromHere(file); }
  std::uint64_t fileSize(HostFile file) override { return target_.fileSize(file); }
  void startWriteback(HostFile file, std::uint64_t offset, std::uint64_t length) override {
    target_.startWriteback(file, offset, length);
  }
  void syncFile(HostFile file) override { target_.syncFile(file); }
  void syncDirectory(const std::string& dir) override { target_.syncDirectory(dir); }
  void closeFile(HostFile file) override { target_.closeFile(file); }
  void truncateFile(HostFile file, std::uint64_t length) override {
    target_.truncateFile(file, length);
  }
  int holdAlone(HostFile file) override { return target_.holdAlone(file); }
  Sharing sharing(HostFile file) override { return target_.sharing(file); }
  bool releaseAlone(HostFile file) override { return target_.releaseAlone(file); }
  bool waitAlone(HostFile file) override { return target_.waitAlone(file); }
  void willUse(HostFile file, const FileUse& use) override { target_.willUse(file, use); }
  void onlyLook() override { target_.onlyLook(); }
  FileExtent fileExtent(HostFile file, std::uint64_t offset) override {
    return target_.fileExtent(file, offset);
  }

 protected:
  // The file system the calls go on to.
  HostFileSystem& target() { return target_; }

 private:
  // Not owned: the target must outlive this wrapper, and being a reference it cannot be exchanged
  // after construction.
  HostFileSystem& target_;
};

}  // namespace vantrel
