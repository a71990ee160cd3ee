// Where appended text begins: at the first end-of-file marker among the last 128 bytes of the
// file, else at its end, also beyond 4 GiB.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "text_files_fixture.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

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

}  // namespace
}  // namespace vantrel::test
