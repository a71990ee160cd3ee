// The overlapping layer's write-behind: a file written behind is wholly there for its size and
// its reads, and a failed write is told by the next call on the file and then by every write,
// sync and close, with no later write reaching the host.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "doubles/faulty_file_system.h"
#include "files/host/host_file_system.h"
#include "files/overlap/overlapping_file_system.h"
#include "overlapping_layer.h"
#include "platform/process/thread_name.h"
#include "support/hang_guard.h"

namespace vantrel::test {
namespace {

using namespace overlapping;
using Call = FaultyFileSystem::Call;

TEST_F(OverlappingFileSystemTest, AFileWrittenBehindIsWhollyThereForItsSizeAndItsReads) {
  root.write("log", "");
  OverlappingFileSystem layer(real, SLOTS, nameThisThread);
  const HostFile log = layer.openFile("log", OpenMode::ReadWrite);
  willWrite(layer, log);
  for (std::uint64_t at = 0; at < 9; ++at) layer.writeAt(log, at * BLOCK, block('w'));
  EXPECT_EQ(layer.fileSize(log), 9 * BLOCK);
  layer.writeAt(log, 9 * BLOCK, block('v'));
  char buffer[BLOCK];
  EXPECT_EQ(layer.readAt(log, 9 * BLOCK, buffer), BLOCK);
  EXPECT_EQ(std::string(buffer, BLOCK), block('v'));
  layer.syncFile(log);
  layer.closeFile(log);
  EXPECT_EQ(root.read("log").size(), 10 * BLOCK);
}

// The code of the HostError that `call` throws; 0 when it throws none.
template <typename Call>
int hostErrorOf(Call call) {
  try {
    call();
  } catch (const HostError& error) {
    return error.code;
  }
  return 0;
}

// A failed write is told once by the next call on the file, in place of that call's host call, at
// the latest by the sync or the close; from then on for good: every later write, sync and close
// throws it. No write after the failed one reaches the host, so the file has no hole; the later
// syncs and the close still reach it, and the close releases the handle.
TEST_F(OverlappingFileSystemTest, AFailedWriteIsToldByTheNextCallAndThenByEveryWriteSyncAndClose) {
  enum class Teller { Write, LargerWrite, Size, Sync, Close };
  const std::pair<const char*, Teller> tellers[] = {{"a later write", Teller::Write},
                                                    {"a write of two blocks", Teller::LargerWrite},
                                                    {"fileSize", Teller::Size},
                                                    {"syncFile", Teller::Sync},
                                                    {"closeFile", Teller::Close}};
  for (const auto& [name, teller] : tellers) {
    for (std::size_t slots : RING_SIZES) {
      SCOPED_TRACE(std::string("told first by ") + name + ", rings of " + std::to_string(slots));
      root.write("log", "");
      FaultyFileSystem faulty(real);
      faulty.failCall(Call::WriteAt, 2, EIO);
      OverlappingFileSystem layer(faulty, slots, nameThisThread);
      const HostFile log = layer.openFile("log", OpenMode::ReadWrite);
      willWrite(layer, log);
      layer.writeAt(log, 0, block('a'));
      layer.writeAt(log, BLOCK, block('b'));  // fails on the host, behind the caller
      const std::string twoBlocks = block('c') + block('c');
      switch (teller) {
        case Teller::Write: {
          // Handed over before the thread has met the failure, a write returns; one is refused.
          std::uint64_t at = 2;
          int code = 0;
          ASSERT_TRUE(waitUntil([&] {
            code = hostErrorOf([&] { layer.writeAt(log, at++ * BLOCK, block('c')); });
            return code != 0;
          }));
          EXPECT_EQ(code, EIO);
          break;
        }
        case Teller::LargerWrite:
          EXPECT_EQ(hostErrorOf([&] { layer.writeAt(log, 2 * BLOCK, twoBlocks); }), EIO);
          break;
        case Teller::Size:
          EXPECT_EQ(hostErrorOf([&] { layer.fileSize(log); }), EIO);
          EXPECT_EQ(faulty.calls(Call::FileSize), 0);
          break;
        case Teller::Sync:
          EXPECT_EQ(hostErrorOf([&] { layer.syncFile(log); }), EIO);
          EXPECT_EQ(faulty.calls(Call::SyncFile), 0) << "synced though the failure was not told";
          break;
        case Teller::Close:
          break;
      }
      if (teller != Teller::Close) {
        EXPECT_EQ(hostErrorOf([&] { layer.writeAt(log, 9 * BLOCK, block('d')); }), EIO);
        EXPECT_EQ(hostErrorOf([&] { layer.writeAt(log, 9 * BLOCK, std::string(10, 'd')); }), EIO);
        EXPECT_EQ(hostErrorOf([&] { layer.writeAt(log, 9 * BLOCK, twoBlocks); }), EIO);
        layer.startWriteback(log, 0, BLOCK);  // a hint: it never fails
        EXPECT_EQ(layer.fileSize(log), BLOCK) << "told, the failure leaves the size to be read";
        const int syncsBefore = faulty.calls(Call::SyncFile);
        EXPECT_EQ(hostErrorOf([&] { layer.syncFile(log); }), EIO);
        EXPECT_EQ(hostErrorOf([&] { layer.syncFile(log); }), EIO);
        EXPECT_EQ(faulty.calls(Call::SyncFile), syncsBefore + 2);
      }
      EXPECT_EQ(hostErrorOf([&] { layer.closeFile(log); }), EIO);
      EXPECT_EQ(faulty.calls(Call::CloseFile), 1);
      EXPECT_EQ(fcntl(log.handle, F_GETFD), -1) << "the handle was not released";
      EXPECT_EQ(faulty.calls(Call::WriteAt), 2) << "a write after the failed one reached the host";
      EXPECT_EQ(root.read("log"), block('a'));
    }
  }
}

}  // namespace
}  // namespace vantrel::test
