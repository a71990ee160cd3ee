// What opening a channel asks of the host, and where an append channel then writes: a log read
// no further than its last 128 bytes, switched to writing at its end once, from where nothing it
// starts at is left to overwrite, and each directory of a path listed once.
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "text_files_fixture.h"

namespace vantrel::test {
namespace {

using Transfer = FaultyFileSystem::Transfer;
using Call = FaultyFileSystem::Call;

constexpr const char* LOG_HOST = "qx/work/callers.log";

TEST_F(FaultyTextFilesTest, LogEndingInMarkerIsReadNoFurtherThanItsLast128Bytes) {
  std::string log = std::string(100000, 'o') + "\x1a";
  root.write(LOG_HOST, log);
  files.openForAppend(LOG_PATH, 2);
  EXPECT_EQ(host.reads(), (std::vector<Transfer>{{100001 - APPEND_SCAN_BYTES, 128, 128}}));
  files.writeLine(2, "x");
  files.closeChannel(2);
  EXPECT_EQ(host.writes(), (std::vector<Transfer>{{100000, 3, 3}}));
}

// The log is switched to writing at its end once, from where nothing of what appending starts
// at is left to overwrite: at opening when it starts at the end, after the first block that went
// through when it starts at a marker, never when a marker's file gets a partial block only. The
// blocks keep their calls and offsets.
TEST_F(FaultyTextFilesTest, AppendChannelWritesAtTheEndOnceWhereItStartedIsWritten) {
  struct Case {
    const char* name;
    std::optional<std::string> log;  // nullopt: created
    std::size_t line;                // bytes of the line written, CR LF included
    bool firstRefused;               // the first write fails, then the line is written again
    int writesBefore;                // writes made before the switch; -1: no switch
  };
  for (const Case& c :
       {Case{"AtTheEnd", "old\r\n", 1100, false, 0}, Case{"Created", std::nullopt, 1100, false, 0},
        Case{"AtAMarker", "old\x1a", 1100, false, 1},
        Case{"AtAMarkerPartialBlockOnly", "old\x1a", 100, false, -1},
        Case{"AtAMarkerFirstBlockRefused", "old\x1a", 1100, true, 2}}) {
    SCOPED_TRACE(c.name);
    root.makeDirectory("qx/work");
    const std::string hostName = c.log ? LOG_HOST : "qx/work/CALLERS.LOG";
    if (c.log) root.write(hostName, *c.log);
    host.reset();
    if (c.firstRefused) host.failCall(Call::WriteAt, 1, EIO);
    files.openForAppend(LOG_PATH, 2);
    const std::string line(c.line - 2, 'x');
    if (c.firstRefused) {
      EXPECT_EQ(runErrorOf([&] { files.writeLine(2, line); }), err::DEVICE_IO_ERROR);
    }
    files.writeLine(2, line);
    files.closeChannel(2);
    int writes = 0;
    int writesBefore = -1;
    int switches = 0;
    for (const Call call : host.history()) {
      if (call == Call::WriteAt) ++writes;
      if (call == Call::WriteAtEnd && switches++ == 0) writesBefore = writes;
    }
    EXPECT_EQ(writesBefore, c.writesBefore);
    EXPECT_LE(switches, 1);
    const std::string kept = c.log ? c.log->substr(0, c.log->find('\x1a')) : "";
    EXPECT_EQ(root.read(hostName), kept + line + "\r\n");
    std::filesystem::remove(root / hostName);
  }
}

// Opening lists each directory of the path once: the root and c:\qx for the caller list, and
// c:\qx\work too for the log, whether the log is created or there already.
TEST_F(FaultyTextFilesTest, OpeningListsEachDirectoryOfThePathOnce) {
  root.write("qx/callers.tmp", "a\r\n");
  root.makeDirectory("qx/work");
  files.openForInput(INPUT_PATH, 1);
  EXPECT_EQ(host.calls(Call::ListDirectory), 2);
  for (const char* log : {"created", "there"}) {
    host.reset();
    files.openForAppend(LOG_PATH, 2);
    EXPECT_EQ(host.calls(Call::ListDirectory), 3) << "log " << log;
    files.closeChannel(2);
  }
  files.closeAll();
}

}  // namespace
}  // namespace vantrel::test
