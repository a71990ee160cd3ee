// What opening for append does: a missing file is created under its upper-case name, an existing
// one appended under its own, and a missing directory, a read-only file or an entry that is not a
// regular file fails the open and leaves the channel free.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <string>
#include <vector>

#include "text_files_fixture.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* LOG_HOST = "qx/work/CALLERS.LOG";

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

}  // namespace
}  // namespace vantrel::test
