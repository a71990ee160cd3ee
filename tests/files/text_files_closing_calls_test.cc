// Closing a channel on the host: an append channel syncs its file, and the directory's entry of a
// file it created, checks what it wrote last, and fails the close when a sync or the close fails,
// releasing the channel all the same; closeAll raises a failure and closes the rest later.
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "text_files_fixture.h"

namespace vantrel::test {
namespace {

using Call = FaultyFileSystem::Call;

constexpr const char* LOG_HOST = "qx/work/callers.log";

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

}  // namespace
}  // namespace vantrel::test
