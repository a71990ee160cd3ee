// How the channels use the host file system: one call per 512-byte block, the end of an appended
// file looked at and no more, syncing at close, and what host failures do to a channel.
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "text_files_fixture.h"

namespace vantrel::test {
namespace {

using Items = std::vector<std::string>;
using Transfer = FaultyFileSystem::Transfer;
using Call = FaultyFileSystem::Call;

constexpr const char* INPUT_PATH = "c:\\qx\\callers.tmp";
constexpr const char* LOG_PATH = "c:\\qx\\work\\callers.log";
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

// Closing an append channel puts the file on stable storage, and the directory's entry too when
// the channel created the file. An input channel has nothing to sync.
TEST_F(FaultyTextFilesTest, ClosingAnAppendChannelSyncs) {
  root.write("qx/callers.tmp", "a\r\n");
  root.write(LOG_HOST, "old\r\n");
  files.openForInput(INPUT_PATH, 1);
  files.openForAppend(LOG_PATH, 2);
  files.openForAppend("c:\\qx\\work\\new.log", 3);
  files.closeChannel(1);
  EXPECT_EQ(host.calls(Call::SyncFile), 0);
  files.closeChannel(2);
  EXPECT_EQ(host.calls(Call::SyncFile), 1);
  EXPECT_EQ(host.calls(Call::SyncDirectory), 0);
  files.closeChannel(3);
  EXPECT_EQ(host.calls(Call::SyncFile), 2);
  EXPECT_EQ(host.calls(Call::SyncDirectory), 1);
  EXPECT_EQ(host.calls(Call::CloseFile), 3);
}

// Closing an append channel that wrote checks, once the file is synced and before it is closed,
// what the file is and where its data has a hole (fileExtent), and what its name leads to
// (attributes). A channel that wrote nothing checks nothing.
TEST_F(FaultyTextFilesTest, ClosingAnAppendChannelChecksWhatItWroteLast) {
  root.write(LOG_HOST, "old\r\n");
  root.makeDirectory("qx/work");
  files.openForAppend("c:\\qx\\work\\new.log", 3);
  files.closeChannel(3);
  EXPECT_EQ(host.calls(Call::FileExtent), 0);
  for (const bool create : {false, true}) {
    SCOPED_TRACE(create ? "created" : "there");
    files.openForAppend(create ? "c:\\qx\\work\\fresh.log" : LOG_PATH, 2);
    files.writeLine(2, "new");
    host.reset();
    files.closeChannel(2);
    std::vector<Call> calls = {Call::WriteAt, Call::SyncFile, Call::FileExtent, Call::Attributes,
                               Call::CloseFile};
    if (create) calls.insert(calls.begin() + 2, Call::SyncDirectory);
    EXPECT_EQ(host.history(), calls);
  }
}

// A failing sync or close is a failure of closing; the bytes were written before it, and the
// channel and its host file are released all the same.
TEST_F(FaultyTextFilesTest, FailingSyncOrCloseFailsTheClose) {
  struct Case {
    Call call;
    int code;
    int number;
    bool create;
  };
  for (const Case& c : {Case{Call::SyncFile, EIO, err::DEVICE_IO_ERROR, false},
                        Case{Call::SyncFile, ENOSPC, err::DISK_FULL, false},
                        Case{Call::SyncDirectory, EIO, err::DEVICE_IO_ERROR, true},
                        Case{Call::CloseFile, EIO, err::DEVICE_IO_ERROR, false},
                        Case{Call::CloseFile, EBADF, err::PATH_FILE_ACCESS_ERROR, false},
                        Case{Call::FileExtent, EIO, err::DEVICE_IO_ERROR, false},
                        Case{Call::Attributes, EACCES, err::PATH_FILE_ACCESS_ERROR, true}}) {
    root.makeDirectory("qx/work");
    if (!c.create) root.write(LOG_HOST, "old\r\n");
    files.openForAppend(LOG_PATH, 2);
    files.writeLine(2, "new");
    host.reset();
    host.failCall(c.call, 1, c.code);
    EXPECT_EQ(runErrorOf([&] { files.closeChannel(2); }), c.number) << static_cast<int>(c.call);
    EXPECT_EQ(stateOf(files, 2), ChannelState::Free);
    EXPECT_FALSE(files.isPathOpen("C:\\QX\\WORK\\CALLERS.LOG"));
    EXPECT_EQ(host.calls(Call::CloseFile), 1);
    const std::string hostName = c.create ? "qx/work/CALLERS.LOG" : LOG_HOST;
    EXPECT_EQ(root.read(hostName), c.create ? "new\r\n" : "old\r\nnew\r\n");
    files.closeChannel(2);  // freed: nothing more happens
    host.reset();
    std::filesystem::remove(root / hostName);
  }
}

// The disk running full while a block is written ends the channel: DISK_FULL, the channel free, its
// host file closed, the bytes that did not fit lost.
TEST_F(FaultyTextFilesTest, DiskFullFreesTheChannel) {
  struct Case {
    const char* name;
    int code;      // 0: a short write of 100 bytes
    bool atClose;  // the failing write is the one of closing, else the full block
  };
  for (const Case& c : {Case{"ENOSPC", ENOSPC, false}, Case{"EDQUOT", EDQUOT, false},
                        Case{"EFBIG", EFBIG, false}, Case{"ShortWrite", 0, false},
                        Case{"ENOSPCAtClose", ENOSPC, true}, Case{"ShortWriteAtClose", 0, true}}) {
    SCOPED_TRACE(c.name);
    root.write(LOG_HOST, "old\r\n");
    files.openForAppend(LOG_PATH, 2);
    host.reset();
    if (c.code == 0) {
      host.shortWrite(1, 100);
    } else {
      host.failCall(Call::WriteAt, 1, c.code);
    }
    const std::string line(c.atClose ? 200 : 600, 'x');
    if (c.atClose) {
      files.writeLine(2, line);
      EXPECT_EQ(runErrorOf([&] { files.closeChannel(2); }), err::DISK_FULL);
    } else {
      EXPECT_EQ(runErrorOf([&] { files.writeLine(2, line); }), err::DISK_FULL);
    }
    EXPECT_EQ(stateOf(files, 2), ChannelState::Free);
    EXPECT_FALSE(files.isPathOpen("C:\\QX\\WORK\\CALLERS.LOG"));
    EXPECT_EQ(host.calls(Call::CloseFile), 1);
    EXPECT_EQ(host.calls(Call::WriteAt), 1);
    EXPECT_EQ(runErrorOf([&] { files.writeLine(2, "more"); }), err::BAD_FILE_NAME_OR_NUMBER);
    files.closeAll();
    EXPECT_EQ(host.calls(Call::WriteAt), 1);
    EXPECT_EQ(root.read(LOG_HOST), "old\r\n" + std::string(c.code == 0 ? 100 : 0, 'x'));
  }
}

// A write the host refuses for another reason loses that block only: the channel stays open,
// nothing more of the failing line is written, and later lines follow the text before the block.
// The close still syncs the file.
TEST_F(FaultyTextFilesTest, RefusedWriteLosesItsBlockOnly) {
  for (int code : {EACCES, EIO}) {
    root.write(LOG_HOST, "old\r\n");
    files.openForAppend(LOG_PATH, 2);
    host.reset();
    host.failCall(Call::WriteAt, 1, code);
    const int number = code == EIO ? err::DEVICE_IO_ERROR : err::PATH_FILE_ACCESS_ERROR;
    EXPECT_EQ(runErrorOf([&] { files.writeLine(2, std::string(600, 'x')); }), number);
    EXPECT_EQ(stateOf(files, 2), ChannelState::Append);
    files.writeLine(2, "after");
    files.closeChannel(2);
    EXPECT_EQ(host.calls(Call::WriteAt), 2);
    EXPECT_EQ(host.calls(Call::SyncFile), 1);
    EXPECT_EQ(root.read(LOG_HOST), "old\r\nafter\r\n");
  }
}

// closeAll frees the channel whose closing fails and raises the failure; what it did not reach
// stays open for the next closeAll, with the lines waiting in its buffer.
TEST_F(FaultyTextFilesTest, CloseAllRaisesAFailureAndClosesTheRestLater) {
  root.write(LOG_HOST, "");
  root.write("qx/work/other.log", "");
  files.openForAppend(LOG_PATH, 2);
  files.openForAppend("c:\\qx\\work\\other.log", 5);
  files.writeLine(2, "line2");
  files.writeLine(5, "line5");
  host.failCall(Call::WriteAt, 1, ENOSPC);
  EXPECT_EQ(runErrorOf([&] { files.closeAll(); }), err::DISK_FULL);
  const int stillOpen = (stateOf(files, 2) == ChannelState::Append ? 1 : 0) +
                        (stateOf(files, 5) == ChannelState::Append ? 1 : 0);
  EXPECT_LE(stillOpen, 1);
  files.closeAll();
  EXPECT_EQ(stateOf(files, 2), ChannelState::Free);
  EXPECT_EQ(stateOf(files, 5), ChannelState::Free);
  EXPECT_EQ(root.read(LOG_HOST).size() + root.read("qx/work/other.log").size(), 7u)
      << "the line of the one channel that closed well";
}

// A block that cannot be read fails the read and leaves the channel open where it was: reading
// again delivers everything, the item in progress included.
TEST_F(FaultyTextFilesTest, FailedBlockReadLosesNothing) {
  const std::string first(500, 'a');
  const std::string second(100, 'b');
  root.write("qx/callers.tmp", "x," + first + second + ",y\r\n");
  files.openForInput(INPUT_PATH, 1);
  host.failCall(Call::ReadAt, 1, EIO);
  EXPECT_EQ(runErrorOf([&] { files.isAtEnd(1); }), err::DEVICE_IO_ERROR);
  EXPECT_EQ(stateOf(files, 1), ChannelState::Input);
  EXPECT_EQ(readItem(files, 1), "x");
  host.failCall(Call::ReadAt, 3, EACCES);  // the second block
  EXPECT_EQ(runErrorOf([&] { readItem(files, 1); }), err::PATH_FILE_ACCESS_ERROR);
  EXPECT_EQ(stateOf(files, 1), ChannelState::Input);
  EXPECT_EQ(readItem(files, 1), first + second);
  EXPECT_EQ(readItem(files, 1), "y");
  EXPECT_TRUE(files.isAtEnd(1));
}

// Failures of the host while opening, and the number each gives; the channel stays free and an
// opened host file is closed again.
struct OpenFault {
  const char* name;
  bool append;
  bool fileExists;
  Call call;
  int code;
  int number;
};

const OpenFault OPEN_FAULTS[] = {
    {"InputAccessDenied", false, true, Call::OpenFile, EACCES, err::PATH_FILE_ACCESS_ERROR},
    {"InputSharingViolation", false, true, Call::OpenFile, ETXTBSY, err::PERMISSION_DENIED},
    {"InputNoFreeHandle", false, true, Call::OpenFile, EMFILE, err::FILE_NOT_FOUND},
    {"InputVanished", false, true, Call::OpenFile, ENOENT, err::FILE_NOT_FOUND},
    {"InputDriveNotReady", false, true, Call::ListDirectory, ENOMEDIUM, err::DISK_NOT_READY},
    {"AppendAccessDenied", true, true, Call::OpenFile, EACCES, err::PATH_FILE_ACCESS_ERROR},
    {"AppendSharingViolation", true, true, Call::OpenFile, EBUSY, err::PERMISSION_DENIED},
    {"AppendNoFreeHandle", true, true, Call::OpenFile, EMFILE, err::PATH_FILE_ACCESS_ERROR},
    {"AppendWriteProtected", true, true, Call::OpenFile, EROFS, err::PERMISSION_DENIED},
    {"CreateDirectoryFull", true, false, Call::CreateFile, ENOSPC, err::TOO_MANY_FILES},
    {"CreateQuotaUsedUp", true, false, Call::CreateFile, EDQUOT, err::TOO_MANY_FILES},
    {"CreateAccessDenied", true, false, Call::CreateFile, EACCES, err::PATH_FILE_ACCESS_ERROR},
    {"CreateDirectoryVanished", true, false, Call::CreateFile, ENOENT, err::PATH_NOT_FOUND},
    {"CreateWriteProtected", true, false, Call::CreateFile, EROFS, err::PERMISSION_DENIED},
    {"PositionSizeFails", true, true, Call::FileSize, EIO, err::DEVICE_IO_ERROR},
    {"PositionReadFails", true, true, Call::ReadAt, EIO, err::DEVICE_IO_ERROR},
    {"PositionReadRefused", true, true, Call::ReadAt, EACCES, err::PATH_FILE_ACCESS_ERROR},
    {"PositionReadLocked", true, true, Call::ReadAt, EAGAIN, err::PERMISSION_DENIED},
};

void PrintTo(const OpenFault& c, std::ostream* out) {
  *out << c.name;
}

class OpenFaults : public FaultyTextFilesTest, public testing::WithParamInterface<OpenFault> {};

TEST_P(OpenFaults, GiveTheirNumberAndLeaveTheChannelFree) {
  const OpenFault& c = GetParam();
  root.makeDirectory("qx/work");
  if (c.fileExists) root.write(c.append ? LOG_HOST : "qx/callers.tmp", "old\r\n");
  host.failCall(c.call, 1, c.code);
  EXPECT_EQ(runErrorOf([&] {
              if (c.append) {
                files.openForAppend(LOG_PATH, 2);
              } else {
                files.openForInput(INPUT_PATH, 2);
              }
            }),
            c.number);
  EXPECT_EQ(stateOf(files, 2), ChannelState::Free);
  EXPECT_FALSE(files.isPathOpen(c.append ? "C:\\QX\\WORK\\CALLERS.LOG" : "C:\\QX\\CALLERS.TMP"));
  const bool openFailed = c.call == Call::OpenFile || c.call == Call::CreateFile;
  const int opened =
      host.calls(Call::OpenFile) + host.calls(Call::CreateFile) - (openFailed ? 1 : 0);
  EXPECT_EQ(host.calls(Call::CloseFile), opened);
  if (c.fileExists) {
    EXPECT_EQ(root.read(c.append ? LOG_HOST : "qx/callers.tmp"), "old\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Host, OpenFaults, testing::ValuesIn(OPEN_FAULTS),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace vantrel::test
