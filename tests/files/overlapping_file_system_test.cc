// The overlapping host layer under the text file channels: the host sees the same calls on each
// file, in the same order, as without it, but for a writeback, which may come later than its place
// among the writes, never before the writes of its range; a failed read or write means what it
// means without it; its threads start only for files of more than a block whose channels asked for
// them, and are gone once the files are closed or the layer is.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/run_error.h"
#include "doubles/call_log_file_system.h"
#include "doubles/faulty_file_system.h"
#include "files/channels/text_files.h"
#include "files/dos/dos_drive.h"
#include "files/overlap/overlapping_file_system.h"
#include "platform/files/posix_file_system.h"
#include "platform/process/thread_name.h"
#include "support/caller_list.h"
#include "support/hang_guard.h"
#include "support/layer_threads.h"
#include "support/temp_dir.h"

namespace vantrel::test {
namespace {

using Call = FaultyFileSystem::Call;
constexpr std::size_t BLOCK = CHANNEL_BUFFER_BYTES;
constexpr const char* LIST_PATH = "c:\\qx\\callers.tmp";
constexpr const char* LOG_PATH = "c:\\qx\\work\\callers.log";
constexpr const char* LIST_HOST = "qx/CALLERS.TMP";
constexpr const char* LOG_HOST = "qx/work/CALLERS.LOG";
// Small, so that a few kilobytes fill the rings again and again.
constexpr std::size_t SLOTS = 4;
// Rings whose sides tell each other in batches of one block, and of several, so that blocks
// also wait unseen until a batch is full or the side flushes.
constexpr std::size_t RING_SIZES[] = {SLOTS, 64};

// What the merge's copy did: the error that stopped it (0: none) and the step it came from, and
// the log afterwards, once every channel is closed.
struct CopyEnd {
  int error = 0;
  std::string step;
  std::size_t itemsWritten = 0;
  // Failures raised by closing every channel afterwards, as the end of a run does.
  int closeFailures = 0;
  std::string log;

  bool operator==(const CopyEnd&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const CopyEnd& end) {
    return out << "error " << end.error << " at " << end.step << " after " << end.itemsWritten
               << " items, " << end.closeFailures << " failures closing, log of " << end.log.size()
               << " bytes";
  }
};

// The drive's files, a host stack over them (with or without the overlapping layer) and the
// merge's copy through text file channels.
class Drive {
 public:
  Drive(const std::string& list, const std::optional<std::string>& log) {
    root_.write(LIST_HOST, list);
    root_.makeDirectory("qx/work");
    if (log) root_.write(LOG_HOST, *log);
  }

  // Copies the list to the log item by item with the trailer, as the merge does, stopping at the
  // first failure; then closes every channel, as the end of the run does.
  CopyEnd copy(bool overlapping, const std::function<void(FaultyFileSystem&)>& arm = {},
               std::size_t slots = SLOTS) {
    PosixFileSystem real(root_.path().string());
    CallLogFileSystem log(real);
    FaultyFileSystem faulty(log);
    if (arm) arm(faulty);
    std::optional<OverlappingFileSystem> layer;
    if (overlapping) layer.emplace(faulty, slots);
    HostFileSystem& host = overlapping ? static_cast<HostFileSystem&>(*layer) : faulty;
    DosDrive drive(host);
    CopyEnd end;
    {
      TextFiles files(drive);
      std::string step = "open";
      try {
        files.openForAppend(LOG_PATH, 2);
        files.openForInput(LIST_PATH, 1);
        ItemText item;
        for (;;) {
          step = "isAtEnd " + std::to_string(end.itemsWritten);
          if (files.isAtEnd(1)) break;
          step = "readItem " + std::to_string(end.itemsWritten);
          files.readItem(1, item);
          step = "writeLine " + std::to_string(end.itemsWritten);
          files.writeLine(2, item.view());
          ++end.itemsWritten;
        }
        step = "close list";
        files.closeChannel(1);
        step = "trailer";
        for (const char* line : {"***", "appended", "***", "___"}) files.writeLine(2, line);
        step = "close log";
        files.closeChannel(2);
      } catch (const RunError& error) {
        end.error = error.number();
        end.step = step;
      }
      for (int tries = 0; tries < 3; ++tries) {
        try {
          files.closeAll();
          break;
        } catch (const RunError&) {
          ++end.closeFailures;
        }
      }
    }
    calls_ = log.calls();
    requests_ = log.requests();
    otherThreads_ = log.threadsBesides(std::this_thread::get_id()).size();
    end.log = root_.exists(LOG_HOST) ? root_.read(LOG_HOST) : "(none)";
    // The next copy starts from the same log.
    return end;
  }

  // The calls of the last copy, by file.
  const std::map<std::string, std::vector<CallLogFileSystem::FileCall>>& calls() const {
    return calls_;
  }
  // The requests the channels made in the last copy.
  const std::vector<CallLogFileSystem::FileRequest>& requests() const { return requests_; }
  std::size_t otherThreads() const { return otherThreads_; }
  void restoreLog(const std::optional<std::string>& log) {
    if (log) {
      root_.write(LOG_HOST, *log);
    } else {
      std::filesystem::remove(root_ / LOG_HOST);
    }
  }

 private:
  TempDir root_;
  std::map<std::string, std::vector<CallLogFileSystem::FileCall>> calls_;
  std::vector<CallLogFileSystem::FileRequest> requests_;
  std::size_t otherThreads_ = 0;
};

std::string realisticList(std::size_t bytes) {
  return CallerListGenerator(3).lines(bytes);
}

struct ListCase {
  const char* name;
  std::string list;
  bool logThere;
  // Whole blocks on both sides: the layer's threads do the host's work.
  bool threads;
  // The log ends in a marker: its write-behind is switched to writing at the end after the first
  // block.
  bool logMarker = false;
};

void PrintTo(const ListCase& c, std::ostream* out) {
  *out << c.name;
}

const std::string OLD_LOG = "old caller\r\n";

std::vector<ListCase> listCases() {
  std::string withMarker = realisticList(10000);
  withMarker[5000] = EOF_MARKER;
  std::string markerFirst = realisticList(3000);
  markerFirst[100] = EOF_MARKER;
  return {
      {"Empty", "", true, false},
      {"OneLine", "a , b\r\n", true, false},
      {"OneLineNewLog", "a , b\r\n", false, false},
      {"JustUnderABlock", std::string(BLOCK - 3, 'x') + "\r\n", true, true},
      {"OneBlock", std::string(BLOCK - 2, 'x') + "\r\n", true, true},
      {"JustOverABlock", std::string(BLOCK - 1, 'x') + "\r\n", true, true},
      {"TwoBlocksExactly", std::string(2 * BLOCK - 2, 'x') + "\r\n", true, true},
      {"TenKilobytes", realisticList(10000), true, true},
      {"TenKilobytesNewLog", realisticList(10000), false, true},
      {"TenKilobytesOntoAMarker", realisticList(10000), true, true, true},
      {"MarkerInTheMiddle", withMarker, true, true},
      {"MarkerInTheFirstBlock", markerFirst, true, false},
      {"LongItems", std::string(70000, 'y') + "," + std::string(3000, 'z'), true, true},
      {"ThreeMegabytes", realisticList(3'000'000), true, true},
  };
}

// A file's calls with its writebacks set apart, and for each writeback the writes made before it
// and whether the file had been synced by then.
struct CallsApart {
  std::vector<CallLogFileSystem::FileCall> others;
  std::vector<CallLogFileSystem::FileCall> writebacks;
  std::vector<std::size_t> writesBefore;
  std::vector<bool> afterSync;
};

std::map<std::string, CallsApart> writebacksApart(
    const std::map<std::string, std::vector<CallLogFileSystem::FileCall>>& calls) {
  std::map<std::string, CallsApart> apart;
  for (const auto& [path, fileCalls] : calls) {
    CallsApart& file = apart[path];
    std::size_t writes = 0;
    bool synced = false;
    for (const CallLogFileSystem::FileCall& call : fileCalls) {
      if (call.what == "writeback") {
        file.writebacks.push_back(call);
        file.writesBefore.push_back(writes);
        file.afterSync.push_back(synced);
      } else {
        writes += call.what == "write";
        synced = synced || call.what == "sync";
        file.others.push_back(call);
      }
    }
  }
  return apart;
}

class SameCalls : public testing::TestWithParam<ListCase> {};

TEST_P(SameCalls, OnEachFileInTheSameOrderWithTheSameLog) {
  const ListCase& c = GetParam();
  const std::optional<std::string> log =
      c.logThere ? std::optional(c.logMarker ? OLD_LOG + EOF_MARKER : OLD_LOG) : std::nullopt;
  Drive drive(c.list, log);
  const CopyEnd direct = drive.copy(false);
  const auto directCalls = drive.calls();
  EXPECT_EQ(direct.error, 0) << direct;
  // The log once its end is found (its length, and what there is of its last 128 bytes), the
  // list at once.
  const std::vector<CallLogFileSystem::FileRequest> requests = {
      {LOG_HOST, FileUse::writing(BLOCK), c.logThere ? 2u : 1u},
      {LIST_HOST, FileUse::reading(BLOCK, EOF_MARKER), 0}};
  EXPECT_EQ(drive.requests(), requests);
  // The log is switched to writing at its end before its first write, or right after it when
  // it ends in a marker; through the layer, its thread keeps the switch in that place.
  const std::vector<CallLogFileSystem::FileCall>& logCalls = directCalls.at(LOG_HOST);
  const auto callAt = [&](const char* what) {
    return std::find_if(logCalls.begin(), logCalls.end(),
                        [&](const auto& call) { return call.what == what; }) -
           logCalls.begin();
  };
  EXPECT_EQ(callAt("at end") - callAt("write"), c.logMarker ? 1 : -1);
  for (std::size_t slots : RING_SIZES) {
    SCOPED_TRACE("rings of " + std::to_string(slots) + " blocks");
    drive.restoreLog(log);
    const CopyEnd overlapped = drive.copy(true, {}, slots);
    EXPECT_TRUE(layerThreadsBecome([](int alive) { return alive == 0; }))
        << "a thread outlived the copy";
    EXPECT_EQ(overlapped, direct);
    // Without the layer each writeback comes right after the write that ends its range; through
    // it, the same writebacks in the same order, each after that write at the earliest and before
    // the file is synced.
    const auto directApart = writebacksApart(directCalls);
    const auto overlappedApart = writebacksApart(drive.calls());
    // A log that gains more than a mebibyte has them (the three-megabyte list).
    EXPECT_EQ(directApart.at(LOG_HOST).writebacks.empty(), c.list.size() < (1u << 20));
    ASSERT_EQ(overlappedApart.size(), directApart.size());
    for (const auto& [path, file] : directApart) {
      SCOPED_TRACE(path);
      const CallsApart& through = overlappedApart.at(path);
      EXPECT_EQ(through.others, file.others);
      EXPECT_EQ(through.writebacks, file.writebacks);
      for (std::size_t i = 0; i < file.writebacks.size() && i < through.writebacks.size(); ++i) {
        EXPECT_GE(through.writesBefore[i], file.writesBefore[i]) << "writeback " << i;
        EXPECT_FALSE(through.afterSync[i]) << "writeback " << i;
      }
    }
    EXPECT_EQ(drive.requests(), requests) << "passed on by the layer";
    // A list of less than a block, with a log that gains less than a block, starts no thread.
    EXPECT_EQ(drive.otherThreads() > 0, c.threads) << drive.otherThreads() << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, SameCalls, testing::ValuesIn(listCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A list of several blocks with a long log behind it, for the failures below.
const std::string& failureList() {
  static const std::string list = realisticList(6 * BLOCK + 100);
  return list;
}

// A failure of one host call, through the layer, ends the copy where and as it ends without the
// layer: a read at the item whose block it is, a write at that block or a later item, or at the
// latest in closing the log, and in every case with the same log on the disk and as many
// failures raised by the closing at the end. The log never has a hole: the blocks after a failed
// one are never written.
struct Fault {
  const char* name;
  Call call;
  int code;  // 0: a write that stores only its first 100 bytes
  bool sameStep;
};

void PrintTo(const Fault& f, std::ostream* out) {
  *out << f.name;
}

class OneFailure : public testing::TestWithParam<Fault> {};

TEST_P(OneFailure, EndsTheCopyWithTheSameLogAsWithoutTheLayer) {
  const Fault& f = GetParam();
  Drive drive(failureList(), OLD_LOG);
  const CopyEnd clean = drive.copy(false);
  std::size_t calls = 0;
  for (const auto& [path, fileCalls] : drive.calls()) {
    for (const auto& call : fileCalls) {
      if (call.what == (f.call == Call::ReadAt ? "read" : "write")) ++calls;
    }
  }
  ASSERT_GT(calls, 6u);
  for (std::size_t nth = 1; nth <= calls; ++nth) {
    SCOPED_TRACE("call " + std::to_string(nth) + " of " + std::to_string(calls));
    auto arm = [&](FaultyFileSystem& faulty) {
      if (f.code == 0) {
        faulty.shortWrite(static_cast<int>(nth), 100);
      } else {
        faulty.failCall(f.call, static_cast<int>(nth), f.code);
      }
    };
    drive.restoreLog(OLD_LOG);
    const CopyEnd direct = drive.copy(false, arm);
    ASSERT_NE(direct.error, 0);
    EXPECT_LT(direct.log.size(), clean.log.size());
    for (std::size_t slots : RING_SIZES) {
      SCOPED_TRACE("rings of " + std::to_string(slots) + " blocks");
      drive.restoreLog(OLD_LOG);
      const CopyEnd overlapped = drive.copy(true, arm, slots);
      EXPECT_EQ(overlapped.error, direct.error);
      EXPECT_EQ(overlapped.log, direct.log);
      // The failure told again by the layer's later syncs and closes is not raised twice.
      EXPECT_EQ(overlapped.closeFailures, direct.closeFailures);
      if (f.sameStep) {
        EXPECT_EQ(overlapped.step, direct.step);
      } else {
        // Written behind, a failed block is told by a later call, at the latest by the close.
        EXPECT_GE(overlapped.itemsWritten, direct.itemsWritten);
        EXPECT_FALSE(overlapped.step.empty());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, OneFailure,
                         testing::Values(Fault{"ReadFails", Call::ReadAt, EIO, true},
                                         Fault{"ReadRefused", Call::ReadAt, EACCES, true},
                                         Fault{"WriteFails", Call::WriteAt, EIO, false},
                                         Fault{"DiskFull", Call::WriteAt, ENOSPC, false},
                                         Fault{"ShortWrite", Call::WriteAt, 0, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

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
