// Where appended text begins, what opening for append does to files that are missing or cannot
// be appended to, and when written lines reach the disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "doubles/memory_file_system.h"
#include "text_files_fixture.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr const char* LOG_PATH = "c:\\qx\\work\\callers.log";
constexpr const char* LOG_HOST = "qx/work/CALLERS.LOG";

std::string repeat(std::size_t count, char byte) {
  return std::string(count, byte);
}

struct AppendCase {
  const char* name;
  std::optional<std::string> before;  // nullopt: no such file
  std::string after;                  // the file after writeLine("NEW") and closing
};

const AppendCase APPEND_CASES[] = {
    {"MarkerAtEnd", "abc\x1a"s, "abcNEW\r\n"},
    {"MarkerOnly", "\x1a"s, "NEW\r\n"},
    {"NoMarker", "abc\r\n"s, "abc\r\nNEW\r\n"},
    {"EmptyFile", ""s, "NEW\r\n"},
    {"MissingFile", std::nullopt, "NEW\r\n"},
    // Only the last 128 bytes are looked at: a marker 128 bytes before the end is used, one 129 or
    // 200 bytes before it stays where it is.
    {"Marker200BeforeEnd", repeat(10, 'h') + "\x1a" + repeat(199, 't'),
     repeat(10, 'h') + "\x1a" + repeat(199, 't') + "NEW\r\n"},
    {"Marker129BeforeEnd", repeat(300, 'h') + "\x1a" + repeat(128, 't'),
     repeat(300, 'h') + "\x1a" + repeat(128, 't') + "NEW\r\n"},
    {"Marker128BeforeEnd", repeat(300, 'h') + "\x1a" + repeat(127, 't'),
     repeat(300, 'h') + "NEW\r\n" + repeat(123, 't')},
    // Writing starts at the marker and overwrites what follows it as far as the new text reaches;
    // the file is never shortened.
    {"MarkerWithinLast128", repeat(300, 'h') + "\x1a" + repeat(50, 't'),
     repeat(300, 'h') + "NEW\r\n" + repeat(46, 't')},
    {"FirstOfTwoMarkers",
     "ab\x1a"
     "cdefg\x1a"
     "h"s,
     "abNEW\r\ng\x1a"
     "h"},
    {"MarkerAtStartOfShortFile",
     "\x1a"
     "abcdefgh"s,
     "NEW\r\nefgh"},
    {"FarMarkerAndNearMarker",
     "a\x1a" + repeat(200, 'm') +
         "\x1a"
         "zz",
     "a\x1a" + repeat(200, 'm') + "NEW\r\n"},
};

void PrintTo(const AppendCase& c, std::ostream* out) {
  *out << c.name;
}

class AppendPosition : public TextFilesTest, public testing::WithParamInterface<AppendCase> {};

TEST_P(AppendPosition, NewTextStartsAtTheMarkerOrTheEnd) {
  const AppendCase& c = GetParam();
  if (c.before) {
    root.write(LOG_HOST, *c.before);
  } else {
    root.makeDirectory("qx/work");
  }
  files.openForAppend(LOG_PATH, 2);
  files.writeLine(2, "NEW");
  files.closeChannel(2);
  EXPECT_EQ(root.read(LOG_HOST), c.after);
}

INSTANTIATE_TEST_SUITE_P(Files, AppendPosition, testing::ValuesIn(APPEND_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(TextFilesTest, MissingFileIsCreatedEmptyUnderItsUpperCaseName) {
  root.makeDirectory("qx/work");
  files.openForAppend(LOG_PATH, 2);
  EXPECT_TRUE(root.exists(LOG_HOST));
  EXPECT_EQ(root.read(LOG_HOST), "");
  files.closeChannel(2);
  EXPECT_EQ(root.read(LOG_HOST), "");
  EXPECT_FALSE(root.exists("qx/work/callers.log"));
}

TEST_F(TextFilesTest, ExistingFileIsAppendedUnderItsOwnHostName) {
  root.write("qx/work/callers.log", "old\r\n");
  files.openForAppend("C:\\QX\\WORK\\CALLERS.LOG", 2);
  files.writeLine(2, "new");
  files.closeChannel(2);
  EXPECT_EQ(root.read("qx/work/callers.log"), "old\r\nnew\r\n");
  EXPECT_FALSE(root.exists(LOG_HOST));
}

TEST_F(TextFilesTest, MissingDirectoryFailsWith76AndCreatesNothing) {
  root.makeDirectory("qx");
  EXPECT_EQ(runErrorOf([&] { files.openForAppend(LOG_PATH, 2); }), err::PATH_NOT_FOUND);
  EXPECT_EQ(stateOf(files, 2), ChannelState::Free);
  EXPECT_FALSE(root.exists("qx/work"));
  EXPECT_TRUE(fs::is_empty(root / "qx"));
}

// A read-only file cannot be opened for reading and writing, whoever runs the program.
TEST_F(TextFilesTest, ReadOnlyFileIsNotAppendedTo) {
  root.write(LOG_HOST, "old\r\n");
  fs::permissions(root / LOG_HOST, fs::perms::owner_write | fs::perms::group_write,
                  fs::perm_options::remove);
  EXPECT_EQ(runErrorOf([&] { files.openForAppend(LOG_PATH, 2); }), err::PATH_FILE_ACCESS_ERROR);
  EXPECT_EQ(stateOf(files, 2), ChannelState::Free);
  EXPECT_EQ(root.read(LOG_HOST), "old\r\n");
  // Reading it is another matter.
  files.openForInput(LOG_PATH, 1);
  EXPECT_EQ(readAll(), std::vector<std::string>{"old"});
  files.closeChannel(1);

  // The same for the read-only bit of the recorded DOS attributes.
  root.write("qx/RO.LOG", "old\r\n");
  const std::string path = (root / "qx/RO.LOG").string();
  if (setxattr(path.c_str(), "user.DOSATTRIB", "0x21", 5, 0) != 0)
    GTEST_SKIP() << "no user attributes here";
  EXPECT_EQ(runErrorOf([&] { files.openForAppend("c:\\qx\\ro.log", 2); }),
            err::PATH_FILE_ACCESS_ERROR);
  EXPECT_EQ(root.read("qx/RO.LOG"), "old\r\n");
}

// Neither a directory nor a FIFO under the name is a file that can be opened; the open fails at
// once instead of waiting for a writer, as a file that cannot be opened: FILE_NOT_FOUND for input,
// PATH_FILE_ACCESS_ERROR for append.
TEST_F(TextFilesTest, NotARegularFileFailsWithoutWaiting) {
  root.makeDirectory("qx/work/CALLERS.LOG");
  root.makeDirectory("qx/DIR");
  ASSERT_EQ(mkfifo((root / "qx/PIPE").c_str(), 0666), 0);
  struct Case {
    const char* path;
    int inputError;
    int appendError;
  };
  for (const Case& c : {Case{LOG_PATH, err::FILE_NOT_FOUND, err::PATH_FILE_ACCESS_ERROR},
                        Case{"c:\\qx\\dir", err::FILE_NOT_FOUND, err::PATH_FILE_ACCESS_ERROR},
                        Case{"c:\\qx\\pipe", err::FILE_NOT_FOUND, err::PATH_FILE_ACCESS_ERROR}}) {
    EXPECT_EQ(runErrorOf([&] { files.openForInput(c.path, 1); }), c.inputError) << c.path;
    EXPECT_EQ(runErrorOf([&] { files.openForAppend(c.path, 2); }), c.appendError) << c.path;
    EXPECT_EQ(stateOf(files, 1), ChannelState::Free);
    EXPECT_EQ(stateOf(files, 2), ChannelState::Free);
  }
  EXPECT_TRUE(fs::is_fifo(root / "qx/PIPE"));
  EXPECT_TRUE(fs::is_directory(root / "qx/work/CALLERS.LOG"));
}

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

// Offsets are 64-bit: a file larger than 4 GiB is appended to at its end, or at a marker among its
// last bytes, without being read or written anywhere else.
TEST_F(TextFilesTest, FileAbove4GiBIsAppendedAtItsEnd) {
  constexpr std::uint64_t HOLE = (std::uint64_t{1} << 32) + 1000;
  root.makeDirectory("qx/work");
  const std::string hostFile = (root / LOG_HOST).string();
  const std::string tail = "tail\r\n\x1azz";
  {
    int fd = open(hostFile.c_str(), O_CREAT | O_WRONLY, 0666);
    ASSERT_NE(fd, -1);
    const ssize_t put = pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(HOLE));
    const int code = errno;
    struct stat info {};
    fstat(fd, &info);
    close(fd);
    if (put != static_cast<ssize_t>(tail.size()))
      GTEST_SKIP() << "no file above 4 GiB here: " << code;
    if (static_cast<std::uint64_t>(info.st_blocks) * 512 > (std::uint64_t{1} << 30))
      GTEST_SKIP() << "no sparse files here";
  }

  files.openForAppend(LOG_PATH, 2);
  files.writeLine(2, "NEW");
  files.closeChannel(2);

  EXPECT_EQ(fs::file_size(hostFile), HOLE + 6 + 5);
  int fd = open(hostFile.c_str(), O_RDONLY);
  ASSERT_NE(fd, -1);
  std::string end(11, '\0');
  EXPECT_EQ(pread(fd, end.data(), end.size(), static_cast<off_t>(HOLE)), 11);
  char first = 'x';
  EXPECT_EQ(pread(fd, &first, 1, 0), 1);
  close(fd);
  EXPECT_EQ(end, "tail\r\nNEW\r\n");
  EXPECT_EQ(first, '\0');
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
