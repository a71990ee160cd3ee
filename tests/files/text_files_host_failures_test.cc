// What host failures do to a channel: a full disk frees it, a write refused for another reason
// loses its block only, a block that cannot be read loses nothing, and a failure while opening
// gives its number and leaves the channel free.
#include <cerrno>
#include <ostream>
#include <string>

#include "text_files_fixture.h"

namespace vantrel::test {
namespace {

using Call = FaultyFileSystem::Call;

constexpr const char* LOG_HOST = "qx/work/callers.log";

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
