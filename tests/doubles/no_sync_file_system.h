// A HostFileSystem that puts nothing on stable storage: syncing and writeback are skipped, every
// other call goes on to the file system under it. Shows what the syncs of a run cost.
#pragma once

#include <cstdint>
#include <string>

#include "files/host/forwarding_file_system.h"

namespace vantrel::test {

class NoSyncFileSystem final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  void startWriteback(HostFile, std::uint64_t, std::uint64_t) override {}
  void syncFile(HostFile) override {}
  void syncDirectory(const std::string&) override {}
};

}  // namespace vantrel::test
