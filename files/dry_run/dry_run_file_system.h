// A host on which nothing changes, for the dry run: the run goes through all of its work over
// it, so what the dry run tells is what the run's own code decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/host/forwarding_file_system.h"
#include "files/host/host_file_system.h"
#include "files/host/host_permissions.h"

namespace vantrel {

// A file the run opened or would create, and what it would write to it.
struct DryRunFile {
  std::string hostPath;
  bool created = false;     // the run would create it
  bool forWriting = false;  // opened for reading and writing, or created
  // The length the run found (when it asked for it).
  std::uint64_t size = 0;
  // Where the run would write its first block, and how many bytes in all.
  std::optional<std::uint64_t> firstWrite;
  std::uint64_t bytesWritten = 0;
  // The run would empty it (for another process that waits to open it) rather than delete it.
  bool emptied = false;
};

// What the run would have done to the drive.
struct DryRunEffects {
  std::vector<DryRunFile> files;     // in the order the run opened them
  std::vector<std::string> removed;  // host paths, in the order the run would remove them
};

// Every call that only reads goes on to `real`. Removing, creating and opening for writing are
// checked against `permissions` and then not done (a file opened for writing is opened for
// reading only); writes are counted and dropped; syncing does nothing. `real` is told that its
// caller only looks, so that reading leaves no access times where the host may. What the run
// would have removed is gone for its later calls: the entry, and any link through it; a file
// opened has one name fewer for each of its names removed, which `permissions` judge. What the
// run looks at to check its writes (a file's extent, what its name leads to) is told as the
// writes would leave it, with nothing else changing the file meanwhile.
class DryRunFileSystem final : public ForwardingFileSystem {
 public:
  DryRunFileSystem(HostFileSystem& real, HostPermissions& permissions);

  // What was done so far; taking it starts afresh.
  DryRunEffects takeEffects();

  std::vector<std::string> listDirectory(
      const std::string& dir, const std::function<bool(std::string_view)>& keep) override;
  HostAttributes attributes(const std::string& path) override;
  void removeFile(const std::string& path) override;
  void removeOpenFile(const std::string& path, HostFile file) override;
  HostFile openFile(const std::string& path, OpenMode mode) override;
  HostFile createFile(const std::string& path) override;
  HostFile createFileLike(const std::string& path, HostFile model) override;
  std::size_t readAt(HostFile file, std::uint64_t offset, std::span<char> buffer) override;
  void writeAt(HostFile file, std::uint64_t offset, std::span<const char> bytes) override;
  // Nothing: with nothing else changing the file, each write's offset is where the file ends.
  void writeAtEndFromHere(HostFile file) override;
  std::uint64_t fileSize(HostFile file) override;
  void startWriteback(HostFile file, std::uint64_t offset, std::uint64_t length) override;
  void syncFile(HostFile file) override;
  void syncDirectory(const std::string& dir) override;
  void closeFile(HostFile file) override;
  void truncateFile(HostFile file, std::uint64_t length) override;
  FileExtent fileExtent(HostFile file, std::uint64_t offset) override;

 private:
  // A file the run would create has no host file: its handle is one of these, below -1.
  static bool isCreated(HostFile file) { return file.handle < -1; }
  // The record of the open file `file`; null for a file opened before the last takeEffects.
  DryRunFile* recordOf(HostFile file);
  // Which file a created one would be: no file of the host's has its device number.
  static FileIdentity createdIdentity(HostFile file) {
    return {~std::uint64_t{0}, static_cast<std::uint64_t>(-static_cast<long long>(file.handle)), 0};
  }

  // The removal of `path`, once checked; `named`: the file the name was one of.
  void removed(const std::string& path, const std::optional<FileIdentity>& named);
  // Whether the run would have removed the entry `path`.
  bool isRemoved(const std::string& path) const;

  HostPermissions& permissions_;
  DryRunEffects effects_;
  // What the run would have removed, in all its stages: the entries, and the file of each one
  // that was not a symbolic link.
  std::vector<std::string> removedPaths_;
  std::vector<FileIdentity> removedNames_;
  // Each open file's index in effects_.files, by handle.
  std::vector<std::pair<int, std::size_t>> open_;
  int nextCreated_ = -2;
};

}  // namespace vantrel
