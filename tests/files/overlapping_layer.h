// The overlapping host layer over a real file system in a temporary directory, with rings of a
// few blocks, for the tests of the layer on its own and under the text file channels.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "files/channels/channel_file.h"
#include "files/host/host_file_system.h"
#include "platform/files/posix_file_system.h"
#include "support/temp_dir.h"

namespace vantrel::test::overlapping {

inline constexpr std::size_t BLOCK = CHANNEL_BUFFER_BYTES;
// Small, so that a few kilobytes fill the rings again and again.
inline constexpr std::size_t SLOTS = 4;
// Rings whose sides tell each other in batches of one block, and of several, so that blocks
// also wait unseen until a batch is full or the side flushes.
inline constexpr std::size_t RING_SIZES[] = {SLOTS, 64};

// The layer used on its own, over a real file system.
class OverlappingFileSystemTest : public testing::Test {
 protected:
  std::string block(char fill) const { return std::string(BLOCK, fill); }
  // The requests of the channels: a list read from its start up to the marker, a log written in
  // blocks.
  static void willRead(HostFileSystem& layer, HostFile file) {
    layer.willUse(file, FileUse::reading(BLOCK, EOF_MARKER));
  }
  static void willWrite(HostFileSystem& layer, HostFile file) {
    layer.willUse(file, FileUse::writing(BLOCK));
  }

  TempDir root;
  PosixFileSystem real{root.path().string()};
};

}  // namespace vantrel::test::overlapping
