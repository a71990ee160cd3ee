// The overlapping layer's threads: they start only for a file whose request says how it is used,
// in blocks of the size it is used in, and the layer's destructor makes the writes still queued
// and joins them. Rings of no slot are refused.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>

#include "doubles/call_log_file_system.h"
#include "files/overlap/overlapping_file_system.h"
#include "overlapping_layer.h"
#include "platform/process/thread_name.h"
#include "support/layer_threads.h"

namespace vantrel::test {
namespace {

using namespace overlapping;

TEST_F(OverlappingFileSystemTest, ItsDestructorMakesTheQueuedWritesAndJoinsItsThreads) {
  for (std::size_t slots : RING_SIZES) {
    SCOPED_TRACE("rings of " + std::to_string(slots) + " blocks");
    root.write("log", "");
    root.write("list", std::string(20 * BLOCK, 'l'));
    HostFile log;
    HostFile list;
    {
      OverlappingFileSystem layer(real, slots, nameThisThread);
      log = layer.openFile("log", OpenMode::ReadWrite);
      list = layer.openFile("list", OpenMode::Read);
      willWrite(layer, log);
      willRead(layer, list);
      char buffer[BLOCK];
      EXPECT_EQ(layer.readAt(list, 0, buffer), BLOCK);
      for (char fill : {'a', 'b', 'c', 'd', 'e', 'f'}) {
        const std::string bytes = block(fill);
        layer.writeAt(log, static_cast<std::uint64_t>(fill - 'a') * BLOCK, bytes);
      }
      EXPECT_TRUE(layerThreadsBecome([](int alive) { return alive > 0; }));
    }
    EXPECT_TRUE(layerThreadsBecome([](int alive) { return alive == 0; }));
    EXPECT_EQ(root.read("log"),
              block('a') + block('b') + block('c') + block('d') + block('e') + block('f'));
    real.closeFile(log);
    real.closeFile(list);
  }
}

TEST_F(OverlappingFileSystemTest, RefusesRingsOfNoSlotAtOnce) {
  EXPECT_THROW(OverlappingFileSystem(real, 0), std::invalid_argument);
}

// Only a file whose request says how it is used, in blocks of the size it is used in, is
// overlapped: without one, or with another, its blocks are read and written by the caller's
// thread alone, and the layer starts no thread.
TEST_F(OverlappingFileSystemTest, OnlyAFileAskedForIsReadAheadOrWrittenBehind) {
  struct Case {
    const char* name;
    std::optional<FileUse> listUse;
    std::optional<FileUse> logUse;
    bool threads;
  };
  const Case cases[] = {
      {"no request", std::nullopt, std::nullopt, false},
      {"the other request", FileUse::writing(BLOCK), FileUse::reading(BLOCK, std::nullopt), false},
      {"blocks of another size", FileUse::reading(2 * BLOCK, EOF_MARKER),
       FileUse::writing(2 * BLOCK), false},
      {"the channels' requests", FileUse::reading(BLOCK, EOF_MARKER), FileUse::writing(BLOCK),
       true},
  };
  root.write("list", std::string(20 * BLOCK, 'l'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(layerThreadsBecome([](int alive) { return alive == 0; }));
    root.write("log", "");
    CallLogFileSystem calls(real);
    {
      OverlappingFileSystem layer(calls, SLOTS, nameThisThread);
      const HostFile list = layer.openFile("list", OpenMode::Read);
      const HostFile log = layer.openFile("log", OpenMode::ReadWrite);
      if (c.listUse) layer.willUse(list, *c.listUse);
      if (c.logUse) layer.willUse(log, *c.logUse);
      char buffer[BLOCK];
      for (std::uint64_t at = 0; at < 20; ++at) {
        EXPECT_EQ(layer.readAt(list, at * BLOCK, buffer), BLOCK);
        layer.writeAt(log, at * BLOCK, std::span<const char>(buffer, BLOCK));
      }
      EXPECT_EQ(layer.readAt(list, 20 * BLOCK, buffer), 0u);
      // The log's write-behind, if any, lives until the log is closed. A count read while the
      // list's read-ahead ends may miss it: it is waited for.
      if (c.threads) {
        EXPECT_TRUE(layerThreadsBecome([](int alive) { return alive > 0; }));
      } else {
        EXPECT_EQ(layerThreads(), 0);
      }
      layer.closeFile(list);
      layer.closeFile(log);
    }
    EXPECT_EQ(calls.threadsBesides(std::this_thread::get_id()).empty(), !c.threads);
    EXPECT_EQ(root.read("log"), root.read("list"));
  }
}

}  // namespace
}  // namespace vantrel::test
