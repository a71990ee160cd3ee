// How the channels read and write through the host: one call per 512-byte block, every block of
// a list read once and its end once, and the writeback of a long log started on each mebibyte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "text_files_fixture.h"

namespace vantrel::test {
namespace {

using Items = std::vector<std::string>;
using Transfer = FaultyFileSystem::Transfer;
using Call = FaultyFileSystem::Call;

constexpr const char* LOG_HOST = "qx/work/callers.log";
constexpr std::size_t BLOCK = CHANNEL_BUFFER_BYTES;

struct CopyCase {
  std::size_t lines;    // of 10 characters and CR LF each
  std::size_t logSize;  // bytes already in the log, no marker among them
};

void PrintTo(const CopyCase& c, std::ostream* out) {
  *out << c.lines << " lines onto " << c.logSize << " bytes";
}

class BlockCopy : public FaultyTextFilesTest, public testing::WithParamInterface<CopyCase> {};

// The merge's copy, item by item, counted in host reads and writes.
TEST_P(BlockCopy, OneHostCallPerBlock) {
  const CopyCase& c = GetParam();
  std::string input;
  for (std::size_t i = 0; i < c.lines; ++i) {
    std::string number = std::to_string(1000000 + i);
    input += "ITEM" + number.substr(1) + "\r\n";
  }
  root.write("qx/callers.tmp", input);
  root.write(LOG_HOST, std::string(c.logSize, 'o'));

  files.openForAppend(LOG_PATH, 2);
  std::vector<Transfer> expectedReads;
  if (c.logSize > 0) {
    // Only the end of the log is read, at most its last 128 bytes.
    const std::uint64_t from = c.logSize > APPEND_SCAN_BYTES ? c.logSize - APPEND_SCAN_BYTES : 0;
    const std::size_t size = c.logSize - static_cast<std::size_t>(from);
    expectedReads.push_back({from, size, size});
  }
  EXPECT_EQ(host.reads(), expectedReads);

  files.openForInput(INPUT_PATH, 1);
  EXPECT_EQ(host.calls(Call::ReadAt), static_cast<int>(expectedReads.size())) << "read at opening";
  std::size_t items = 0;
  while (!files.isAtEnd(1)) {
    files.writeLine(2, readItem(files, 1));
    ++items;
  }
  EXPECT_EQ(items, c.lines);
  files.closeChannel(1);
  const std::size_t writesBeforeClose = host.writes().size();
  files.closeChannel(2);

  // Every block of the input once, then the read that finds its end.
  for (std::size_t at = 0; at < input.size(); at += BLOCK) {
    expectedReads.push_back({at, BLOCK, std::min(input.size() - at, BLOCK)});
  }
  expectedReads.push_back({input.size(), BLOCK, 0});
  EXPECT_EQ(host.reads(), expectedReads);

  // Whole blocks while copying, the rest at close, all at the end of the log.
  std::vector<Transfer> expectedWrites;
  for (std::size_t at = 0; at < input.size(); at += BLOCK) {
    const std::size_t size = std::min(input.size() - at, BLOCK);
    expectedWrites.push_back({c.logSize + at, size, size});
  }
  EXPECT_EQ(host.writes(), expectedWrites);
  EXPECT_EQ(writesBeforeClose, expectedWrites.size() - 1);
  EXPECT_EQ(host.calls(Call::SyncFile), 1) << "once, at closing";
  EXPECT_EQ(root.read(LOG_HOST), std::string(c.logSize, 'o') + input);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlockCopy,
                         testing::Values(CopyCase{150, 300},   // 1800 bytes: 3 blocks and a rest
                                         CopyCase{128, 0},     // 1536 bytes: whole blocks
                                         CopyCase{1, 50},      // one short line, a short log
                                         CopyCase{1000, 129},  // many blocks
                                         CopyCase{2, 128}),
                         [](const auto& testInfo) {
                           return std::to_string(testInfo.param.lines) + "LinesOnto" +
                                  std::to_string(testInfo.param.logSize);
                         });

// A last item without a line end, inside the last block or across block edges: every block is
// read once, and the end of the file once, whatever the size of the last block.
TEST_F(FaultyTextFilesTest, LastItemWithoutLineEndIsFollowedByOneReadAtTheEnd) {
  struct Case {
    std::size_t size;
    std::size_t last;  // bytes of the last item
  };
  for (const Case c : {Case{BLOCK, 10}, Case{2 * BLOCK, 10}, Case{BLOCK + 40, 60},
                       Case{2 * BLOCK, 600}, Case{2 * BLOCK + 7, 30}}) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, the last item " << c.last);
    const std::string head(c.size - c.last - 3, 'h');
    const std::string last(c.last, 'z');
    root.write("qx/callers.tmp", head + " , " + last);
    files.openForInput(INPUT_PATH, 1);
    host.reset();
    Items items;
    while (!files.isAtEnd(1)) items.push_back(readItem(files, 1));
    files.closeChannel(1);
    EXPECT_EQ(items, (Items{head, last}));
    std::vector<Transfer> expectedReads;
    for (std::size_t at = 0; at < c.size; at += BLOCK)
      expectedReads.push_back({at, BLOCK, std::min(c.size - at, BLOCK)});
    expectedReads.push_back({c.size, BLOCK, 0});
    EXPECT_EQ(host.reads(), expectedReads);
  }
}

// Writing a long log, the host is told to start on each whole mebibyte written, from where the
// channel began; what is written after the last one waits for the sync at close.
TEST_F(FaultyTextFilesTest, AppendChannelStartsTheWritebackOfEachMebibyteWritten) {
  constexpr std::uint64_t LOG_START = 300;
  root.write(LOG_HOST, std::string(LOG_START, 'o'));
  files.openForAppend(LOG_PATH, 2);
  const std::string line(98, 'x');  // 100 bytes with CR LF
  std::size_t written = 0;
  for (; written < 2 * WRITEBACK_BYTES + 5000; written += 100) {
    files.writeLine(2, line);
    if (written == WRITEBACK_BYTES - 1000) {
      EXPECT_TRUE(host.writebacks().empty());
    }
  }
  files.closeChannel(2);
  using Range = std::pair<std::uint64_t, std::uint64_t>;
  EXPECT_EQ(host.writebacks(),
            (std::vector<Range>{{LOG_START, WRITEBACK_BYTES},
                                {LOG_START + WRITEBACK_BYTES, WRITEBACK_BYTES}}));
  EXPECT_EQ(host.calls(Call::SyncFile), 1);
  EXPECT_EQ(root.read(LOG_HOST).size(), LOG_START + written);
}

}  // namespace
}  // namespace vantrel::test
