// The overlapping layer's read-ahead: a read anywhere in a file gives its bytes, on the sequence
// read ahead or off it, and a read-ahead stops at the first block that holds the end byte of its
// request, or at the end of the file.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "doubles/call_log_file_system.h"
#include "files/overlap/overlapping_file_system.h"
#include "overlapping_layer.h"
#include "platform/process/thread_name.h"

namespace vantrel::test {
namespace {

using namespace overlapping;

TEST_F(OverlappingFileSystemTest, ReadsAnywhereGiveTheFilesBytes) {
  std::string bytes;
  for (char fill = 'a'; fill < 'a' + 12; ++fill) bytes += block(fill);
  root.write("list", bytes);
  OverlappingFileSystem layer(real, SLOTS, nameThisThread);
  const HostFile list = layer.openFile("list", OpenMode::Read);
  willRead(layer, list);
  char buffer[BLOCK];
  EXPECT_EQ(layer.readAt(list, 0, buffer), BLOCK);
  EXPECT_EQ(std::string(buffer, BLOCK), block('a'));
  EXPECT_EQ(layer.readAt(list, BLOCK, buffer), BLOCK);
  EXPECT_EQ(std::string(buffer, BLOCK), block('b'));
  // Off the sequence read ahead: the layer reads it itself.
  EXPECT_EQ(layer.readAt(list, 5 * BLOCK, buffer), BLOCK);
  EXPECT_EQ(std::string(buffer, BLOCK), block('f'));
  EXPECT_EQ(layer.readAt(list, 2 * BLOCK, std::span(buffer, 10)), 10u);
  EXPECT_EQ(std::string(buffer, 10), std::string(10, 'c'));
  EXPECT_EQ(layer.readAt(list, 12 * BLOCK, buffer), 0u);
  layer.closeFile(list);
}

// A read-ahead ends with the first block that holds the end byte of its request, and without
// one at the end of the file: the marker in block 1 stops it only when it is the byte asked for.
TEST_F(OverlappingFileSystemTest, AReadAheadStopsAtTheEndByteOfItsRequest) {
  std::string bytes(6 * BLOCK, 'l');
  bytes[BLOCK + 7] = EOF_MARKER;
  bytes[3 * BLOCK + 7] = '#';
  root.write("list", bytes);
  struct Case {
    const char* name;
    std::optional<char> endByte;
    std::vector<std::uint64_t> blocksReadAhead;  // the last one read at the end of the file
  };
  const Case cases[] = {
      {"the marker", EOF_MARKER, {1}},
      {"another byte", '#', {1, 2, 3}},
      {"none", std::nullopt, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    for (std::size_t slots : RING_SIZES) {
      SCOPED_TRACE(std::string(c.name) + ", rings of " + std::to_string(slots) + " blocks");
      CallLogFileSystem calls(real);
      OverlappingFileSystem layer(calls, slots, nameThisThread);
      const HostFile list = layer.openFile("list", OpenMode::Read);
      layer.willUse(list, FileUse::reading(BLOCK, c.endByte));
      // The whole file, block by block: what is not read ahead the caller reads itself.
      std::string read;
      char buffer[BLOCK];
      for (std::uint64_t at = 0;; at += BLOCK) {
        const std::size_t got = layer.readAt(list, at, buffer);
        if (got == 0) break;
        read.append(buffer, got);
      }
      layer.closeFile(list);
      EXPECT_EQ(read, bytes);
      std::vector<std::uint64_t> ahead;
      const auto logged = calls.calls();  // a copy, taken under the double's lock
      for (const CallLogFileSystem::FileCall& call : logged.at("list")) {
        if (call.thread != std::this_thread::get_id()) ahead.push_back(call.offset / BLOCK);
      }
      EXPECT_EQ(ahead, c.blocksReadAhead);
    }
  }
}

}  // namespace
}  // namespace vantrel::test
