// The overlapping layer under the text file channels, on caller lists of every size: the host
// sees the same calls on each file, in the same order, and the same requests as without it, but
// for a writeback, which may come later than its place among the writes, never before the writes
// of its range nor after the file's sync; and
// the log comes out the same; its threads start only for files of more than a block, and are
// gone once the files are closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "overlapping_copy.h"
#include "support/layer_threads.h"

namespace vantrel::test {
namespace {

using namespace overlapping;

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

}  // namespace
}  // namespace vantrel::test
