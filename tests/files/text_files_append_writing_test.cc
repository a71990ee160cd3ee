// When written lines reach the disk: by full 512-byte blocks, the rest at closing, every byte
// unchanged; a log truncated from outside meanwhile gets the later blocks at its new end, and
// closing says it is short.
#include <cstdint>
#include <optional>
#include <string>

#include "doubles/memory_file_system.h"
#include "text_files_fixture.h"

namespace vantrel::test {
namespace {

using namespace std::string_literals;

constexpr const char* LOG_HOST = "qx/work/CALLERS.LOG";

// Text waits in the 512-byte buffer: the file gets a block only when a full buffer is followed by
// one more byte, and the rest only at closing.
TEST_F(TextFilesTest, LinesReachTheDiskByFullBlocksAndAtClose) {
  const std::string old = "old\x1a";
  root.write(LOG_HOST, old);
  files.openForAppend(LOG_PATH, 2);

  const std::string line(98, 'a');  // 100 bytes with CR LF
  for (int i = 0; i < 5; ++i) files.writeLine(2, line);
  EXPECT_EQ(root.read(LOG_HOST), old) << "500 bytes wait";
  files.writeLine(2, "0123456789");  // 512 bytes: the buffer is full, and still waits
  EXPECT_EQ(root.read(LOG_HOST), old);

  files.writeLine(2, "");  // one more byte: the full buffer goes first
  std::string expected = "old";
  for (int i = 0; i < 5; ++i) expected += line + "\r\n";
  expected += "0123456789\r\n";
  EXPECT_EQ(root.read(LOG_HOST), expected);

  // A line longer than the buffer is not broken; its first bytes fill the waiting buffer.
  const std::string longLine(1000, 'L');
  files.writeLine(2, longLine);
  expected += "\r\n" + longLine + "\r\n";
  EXPECT_EQ(root.read(LOG_HOST), expected.substr(0, 3 + 2 * CHANNEL_BUFFER_BYTES));

  files.closeChannel(2);
  EXPECT_EQ(root.read(LOG_HOST), expected);
}

// A line end split by the block boundary: CR goes with the full block, LF alone waits for closing.
TEST_F(TextFilesTest, LineEndSplitByTheBlockBoundary) {
  root.makeDirectory("qx/work");
  files.openForAppend(LOG_PATH, 2);
  files.writeLine(2, std::string(CHANNEL_BUFFER_BYTES - 1, 'a'));
  EXPECT_EQ(root.read(LOG_HOST), std::string(CHANNEL_BUFFER_BYTES - 1, 'a') + "\r");
  files.closeChannel(2);
  EXPECT_EQ(root.read(LOG_HOST), std::string(CHANNEL_BUFFER_BYTES - 1, 'a') + "\r\n");
}

TEST_F(TextFilesTest, EveryByteValueIsWrittenUnchanged) {
  root.makeDirectory("qx/work");
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  files.openForAppend(LOG_PATH, 2);
  files.writeLine(2, all);
  files.writeLine(2, "");
  files.closeChannel(2);
  EXPECT_EQ(root.read(LOG_HOST), all + "\r\n\r\n");
}

// A log truncated from outside while it is written (a rotation that copies and truncates): the
// blocks after the truncation go to its new end, with no zeros where the earlier ones were,
// whether appending started at its end, at a marker or in a new file; closing finds it shorter
// than written and says so.
TEST(TruncatedLogTest, LaterBlocksGoToTheNewEndAndClosingSaysItIsShort) {
  struct Case {
    const char* name;
    std::optional<std::string> log;  // nullopt: created
    std::uint64_t start;             // where appending starts
  };
  for (const Case& c : {Case{"AtTheEnd", "old\r\n"s, 5}, Case{"AtAMarker", "old\x1atail"s, 3},
                        Case{"Created", std::nullopt, 0}}) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem memory;
    memory.makeDirectory("qx/work");
    const std::string hostName = c.log ? "qx/work/callers.log" : LOG_HOST;
    if (c.log) memory.contents(hostName) = *c.log;
    FaultyFileSystem host(memory);
    // Just before the third block: the first two go with the earlier text.
    host.beforeCall(FaultyFileSystem::Call::WriteAt, 3, [&] { memory.contents(hostName).clear(); });
    DosDrive drive(host);
    TextFiles files(drive);
    files.openForAppend(LOG_PATH, 2);
    std::string text;
    for (int i = 0; i < 40; ++i) {
      const std::string line(38, static_cast<char>('a' + i % 26));
      files.writeLine(2, line);
      text += line + "\r\n";
    }
    std::optional<RunError> failure;
    try {
      files.closeChannel(2);
    } catch (const RunError& error) {
      failure = error;
    }
    EXPECT_EQ(memory.contents(hostName), text.substr(2 * CHANNEL_BUFFER_BYTES));
    ASSERT_TRUE(failure && failure->reason());
    EXPECT_EQ(failure->number(), err::PATH_FILE_ACCESS_ERROR);
    EXPECT_EQ(failure->reason()->text,
              "it is " + std::to_string(text.size() - 2 * CHANNEL_BUFFER_BYTES) +
                  " bytes long where its writing left " + std::to_string(c.start + text.size()) +
                  ": it was shortened or written to while it was written");
  }
}

}  // namespace
}  // namespace vantrel::test
