// Channel numbers and modes: what each operation refuses, with which number, and what becomes of
// the channel; paths open on a channel, also as deletion sees them.
#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "files/dos/file_deletion.h"
#include "text_files_fixture.h"

namespace vantrel::test {
namespace {

using Items = std::vector<std::string>;

// Channel 1 is open for input on callers.tmp and channel 2 for append on callers.log, with a line
// waiting in its buffer; every other channel is free.
class ChannelErrors : public TextFilesTest {
 protected:
  void SetUp() override {
    root.write("qx/callers.tmp", "one,two\r\n");
    root.write("qx/other.tmp", "x\r\n");
    root.write("qx/work/callers.log", "");
    files.openForInput(INPUT_PATH, 1);
    files.openForAppend(LOG_PATH, 2);
    files.writeLine(2, "waiting");
  }

  // The two open channels are as SetUp left them: nothing read from 1, nothing lost from 2.
  void expectOpenChannelsIntact() {
    EXPECT_EQ(readAll(1), (Items{"one", "two"}));
    files.closeChannel(2);
    EXPECT_EQ(root.read("qx/work/callers.log"), "waiting\r\n");
  }
};

struct ErrorCase {
  const char* name;
  std::function<void(TextFiles&)> action;
  int number;
  int channel;  // the channel whose state is checked afterwards
  ChannelState after;
};

const ErrorCase ERROR_CASES[] = {
    // Opening: the path first, then the channel number, then the channel's state.
    {"EmptyPath", [](TextFiles& f) { f.openForInput("", 3); }, err::BAD_FILE_NAME_OR_NUMBER, 3,
     ChannelState::Free},
    {"EmptyPathBeforeChannelNumber", [](TextFiles& f) { f.openForAppend("", 0); },
     err::BAD_FILE_NAME_OR_NUMBER, 3, ChannelState::Free},
    {"BadName", [](TextFiles& f) { f.openForInput("c:\\qx\\a+b.tmp", 3); }, err::BAD_FILE_NAME, 3,
     ChannelState::Free},
    {"BadNameBeforeOpenChannel", [](TextFiles& f) { f.openForInput("c:\\qx\\a;b.tmp", 1); },
     err::BAD_FILE_NAME, 1, ChannelState::Input},
    {"OtherDrive", [](TextFiles& f) { f.openForAppend("d:\\callers.log", 3); },
     err::DEVICE_UNAVAILABLE, 3, ChannelState::Free},
    {"WildcardForInput", [](TextFiles& f) { f.openForInput("c:\\qx\\*.tmp", 3); },
     err::BAD_FILE_NAME, 3, ChannelState::Free},
    {"WildcardForAppend", [](TextFiles& f) { f.openForAppend("c:\\qx\\work\\callers.lo?", 3); },
     err::BAD_FILE_NAME, 3, ChannelState::Free},
    {"WildcardBeforeChannelNumber", [](TextFiles& f) { f.openForInput("c:\\qx\\*.tmp", 256); },
     err::BAD_FILE_NAME, 3, ChannelState::Free},
    {"InputChannel0", [](TextFiles& f) { f.openForInput(INPUT_PATH, 0); },
     err::BAD_FILE_NAME_OR_NUMBER, 0, ChannelState::Free},
    {"InputChannel256", [](TextFiles& f) { f.openForInput(INPUT_PATH, 256); },
     err::BAD_FILE_NAME_OR_NUMBER, 256, ChannelState::Free},
    {"AppendChannelNegative", [](TextFiles& f) { f.openForAppend("c:\\qx\\new.log", -1); },
     err::BAD_FILE_NAME_OR_NUMBER, -1, ChannelState::Free},
    {"InputOnOpenInputChannel", [](TextFiles& f) { f.openForInput("c:\\qx\\other.tmp", 1); },
     err::FILE_ALREADY_OPEN, 1, ChannelState::Input},
    {"InputOnOpenAppendChannel", [](TextFiles& f) { f.openForInput("c:\\qx\\other.tmp", 2); },
     err::FILE_ALREADY_OPEN, 2, ChannelState::Append},
    {"AppendOnOpenInputChannel", [](TextFiles& f) { f.openForAppend("c:\\qx\\new.log", 1); },
     err::FILE_ALREADY_OPEN, 1, ChannelState::Input},
    {"ChannelNumberBeforeMissingFile", [](TextFiles& f) { f.openForInput("c:\\qx\\no.tmp", 1); },
     err::FILE_ALREADY_OPEN, 1, ChannelState::Input},
    // A path open on any channel, in either mode, cannot be opened for append, however it is
    // spelt.
    {"AppendOfPathOpenForInput", [](TextFiles& f) { f.openForAppend("C:\\QX\\CALLERS.TMP", 3); },
     err::FILE_ALREADY_OPEN, 3, ChannelState::Free},
    {"AppendOfPathOpenForAppend",
     [](TextFiles& f) { f.openForAppend("c:\\qx\\work\\..\\.\\work\\CALLERS.log", 3); },
     err::FILE_ALREADY_OPEN, 3, ChannelState::Free},
    // The mode's own opening.
    {"InputMissingFile", [](TextFiles& f) { f.openForInput("c:\\qx\\no.tmp", 3); },
     err::FILE_NOT_FOUND, 3, ChannelState::Free},
    {"InputMissingDirectory", [](TextFiles& f) { f.openForInput("c:\\qx\\no\\a.tmp", 3); },
     err::PATH_NOT_FOUND, 3, ChannelState::Free},
    {"AppendMissingDirectory", [](TextFiles& f) { f.openForAppend("c:\\no\\a.log", 3); },
     err::PATH_NOT_FOUND, 3, ChannelState::Free},
    // Reading and writing.
    {"IsAtEndFree", [](TextFiles& f) { f.isAtEnd(3); }, err::BAD_FILE_NAME_OR_NUMBER, 3,
     ChannelState::Free},
    {"IsAtEndChannel0", [](TextFiles& f) { f.isAtEnd(0); }, err::BAD_FILE_NAME_OR_NUMBER, 0,
     ChannelState::Free},
    {"IsAtEndChannel256", [](TextFiles& f) { f.isAtEnd(256); }, err::BAD_FILE_NAME_OR_NUMBER, 256,
     ChannelState::Free},
    {"IsAtEndAppend", [](TextFiles& f) { f.isAtEnd(2); }, err::BAD_FILE_MODE, 2,
     ChannelState::Append},
    {"ReadItemFree", [](TextFiles& f) { readItem(f, 3); }, err::BAD_FILE_NAME_OR_NUMBER, 3,
     ChannelState::Free},
    {"ReadItemChannel0", [](TextFiles& f) { readItem(f, 0); }, err::BAD_FILE_NAME_OR_NUMBER, 0,
     ChannelState::Free},
    {"ReadItemChannel256", [](TextFiles& f) { readItem(f, 256); }, err::BAD_FILE_NAME_OR_NUMBER,
     256, ChannelState::Free},
    {"ReadItemAppend", [](TextFiles& f) { readItem(f, 2); }, err::INPUT_PAST_END_OF_FILE, 2,
     ChannelState::Append},
    {"WriteLineFree", [](TextFiles& f) { f.writeLine(3, "x"); }, err::BAD_FILE_NAME_OR_NUMBER, 3,
     ChannelState::Free},
    {"WriteLineChannel0", [](TextFiles& f) { f.writeLine(0, "x"); }, err::BAD_FILE_NAME_OR_NUMBER,
     0, ChannelState::Free},
    {"WriteLineChannel256", [](TextFiles& f) { f.writeLine(256, "x"); },
     err::BAD_FILE_NAME_OR_NUMBER, 256, ChannelState::Free},
    {"WriteLineInput", [](TextFiles& f) { f.writeLine(1, "x"); }, err::BAD_FILE_MODE, 1,
     ChannelState::Input},
    // Closing what is not open is no failure.
    {"CloseFree", [](TextFiles& f) { f.closeChannel(3); }, 0, 3, ChannelState::Free},
    {"CloseChannel0", [](TextFiles& f) { f.closeChannel(0); }, 0, 0, ChannelState::Free},
    {"CloseChannel256", [](TextFiles& f) { f.closeChannel(256); }, 0, 256, ChannelState::Free},
};

void PrintTo(const ErrorCase& c, std::ostream* out) {
  *out << c.name;
}

class ChannelErrorTable : public ChannelErrors, public testing::WithParamInterface<ErrorCase> {};

TEST_P(ChannelErrorTable, RaisesItsNumberAndLeavesTheChannels) {
  const ErrorCase& c = GetParam();
  EXPECT_EQ(runErrorOf([&] { c.action(files); }), c.number);
  EXPECT_EQ(stateOf(files, c.channel), c.after);
  EXPECT_FALSE(files.isPathOpen("C:\\QX\\OTHER.TMP"));
  EXPECT_FALSE(files.isPathOpen("C:\\QX\\NEW.LOG"));
  EXPECT_FALSE(root.exists("qx/NEW.LOG"));
  expectOpenChannelsIntact();
}

INSTANTIATE_TEST_SUITE_P(Operations, ChannelErrorTable, testing::ValuesIn(ERROR_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(TextFilesTest, EveryChannelNumberFrom1To255CanBeOpened) {
  root.write("qx/callers.tmp", "a\r\n");
  for (int channel = 1; channel <= MAX_CHANNEL; ++channel) files.openForInput(INPUT_PATH, channel);
  EXPECT_EQ(readAll(255), Items{"a"});
  EXPECT_EQ(readAll(1), Items{"a"});
  files.closeAll();
  for (int channel : {1, 128, 255}) EXPECT_EQ(stateOf(files, channel), ChannelState::Free);
  EXPECT_FALSE(files.isPathOpen("C:\\QX\\CALLERS.TMP"));
}

// A file may be open for input on several channels, each with its own position; none of them
// lets it be opened for append until every one is closed.
TEST_F(TextFilesTest, PathOpenForInputOnTwoChannels) {
  root.write("qx/callers.tmp", "a,b\r\n");
  files.openForInput(INPUT_PATH, 1);
  files.openForInput("C:\\QX\\CALLERS.TMP", 7);
  EXPECT_EQ(readItem(files, 1), "a");
  EXPECT_EQ(readAll(7), (Items{"a", "b"}));
  EXPECT_EQ(readAll(1), Items{"b"});

  files.closeChannel(1);
  EXPECT_TRUE(files.isPathOpen("C:\\QX\\CALLERS.TMP"));
  EXPECT_EQ(runErrorOf([&] { files.openForAppend(INPUT_PATH, 2); }), err::FILE_ALREADY_OPEN);
  files.closeChannel(7);
  EXPECT_FALSE(files.isPathOpen("C:\\QX\\CALLERS.TMP"));
  files.openForAppend(INPUT_PATH, 2);
  EXPECT_TRUE(files.isPathOpen("C:\\QX\\CALLERS.TMP"));
  EXPECT_EQ(runErrorOf([&] { files.openForAppend(INPUT_PATH, 3); }), err::FILE_ALREADY_OPEN);
  EXPECT_EQ(stateOf(files, 3), ChannelState::Free);
}

// Deletion refuses a file open on a channel in either mode, and deletes it once it is closed.
TEST_F(TextFilesTest, DeleteFileRefusesAFileOpenOnAChannel) {
  root.write("qx/callers.tmp", "a\r\n");
  root.write("qx/work/callers.log", "");
  files.openForInput(INPUT_PATH, 1);
  files.openForAppend(LOG_PATH, 2);

  EXPECT_EQ(runErrorOf([&] { deleteFile(drive, files, "C:\\QX\\CALLERS.TMP"); }),
            err::FILE_ALREADY_OPEN);
  EXPECT_EQ(runErrorOf([&] { deleteFile(drive, files, "c:\\qx\\work\\*.*"); }),
            err::FILE_ALREADY_OPEN);
  EXPECT_TRUE(root.exists("qx/callers.tmp"));
  EXPECT_TRUE(root.exists("qx/work/callers.log"));
  EXPECT_EQ(readAll(1), Items{"a"});

  files.closeChannel(1);
  deleteFile(drive, files, INPUT_PATH);
  EXPECT_FALSE(root.exists("qx/callers.tmp"));
  files.closeAll();
  deleteFile(drive, files, "c:\\qx\\work\\*.*");
  EXPECT_FALSE(root.exists("qx/work/callers.log"));
  files.closeAll();  // nothing open: nothing happens
}

// An input channel closed with its file kept: the channel is free and deletion no longer refuses
// the path, while the file stays open and readable after its deletion. Only an input channel can
// be closed so.
TEST_F(TextFilesTest, AChannelClosedKeepingItsFileLetsItBeDeleted) {
  root.write("qx/callers.tmp", "a\r\n");
  root.write("qx/work/callers.log", "");
  files.openForInput(INPUT_PATH, 1);
  files.openForAppend(LOG_PATH, 2);
  EXPECT_EQ(runErrorOf([&] { files.closeKeepingFile(2); }), err::BAD_FILE_MODE);
  EXPECT_EQ(runErrorOf([&] { files.closeKeepingFile(3); }), err::BAD_FILE_NAME_OR_NUMBER);
  EXPECT_EQ(stateOf(files, 2), ChannelState::Append);

  const ReleasedInput kept = files.closeKeepingFile(1);
  EXPECT_EQ(stateOf(files, 1), ChannelState::Free);
  EXPECT_FALSE(files.isPathOpen("C:\\QX\\CALLERS.TMP"));
  host.removeOpenFile(fileToDelete(drive, files, INPUT_PATH).hostPath, kept.file.handle());
  EXPECT_FALSE(root.exists("qx/callers.tmp"));
  std::array<char, 8> bytes{};
  EXPECT_EQ(host.readAt(kept.file.handle(), 0, bytes), 3u);
  files.closeAll();
}

// A freed channel number can be opened again, in either mode, and starts afresh.
TEST_F(TextFilesTest, ReopenedChannelStartsAfresh) {
  root.write("qx/callers.tmp", "a,b\r\n");
  root.write("qx/work/callers.log", "");
  files.openForInput(INPUT_PATH, 1);
  EXPECT_EQ(readAll(), (Items{"a", "b"}));
  files.closeChannel(1);
  files.openForInput(INPUT_PATH, 1);
  EXPECT_EQ(readAll(), (Items{"a", "b"}));
  files.closeChannel(1);

  files.openForAppend(LOG_PATH, 1);
  files.writeLine(1, "x");
  files.closeChannel(1);
  files.openForAppend(LOG_PATH, 1);
  files.writeLine(1, "y");
  files.closeChannel(1);
  EXPECT_EQ(root.read("qx/work/callers.log"), "x\r\ny\r\n");
}

}  // namespace
}  // namespace vantrel::test
