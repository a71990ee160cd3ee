// Whole runs over a real temporary drive where the merge cannot use the list or the log, or
// cannot delete the list: it is kept as it is for the next run. A read-only list is appended by
// every run, since its deletion fails each time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <string>

#include "merge_board.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using namespace test::merge_board;

using test::TempDir;

TEST(CallerLogMergeTest, WorkDirectoryMissingLeavesTheListUnread) {
  Board board;
  std::filesystem::remove(board.dir / "qx/work");
  board.dir.write(TMP, "A\r\n");
  EXPECT_EQ(board.run(), NOT_MERGED);
  EXPECT_FALSE(board.dir.exists("qx/work"));
  EXPECT_EQ(board.dir.read(TMP), "A\r\n");
  EXPECT_EQ(board.host.calls(Call::OpenFile), 0);
}

// A log that is the list under another name (a link) would read back what the merge writes, and
// the list would grow by the whole block every night: the list is refused and stays as it was.
TEST(CallerLogMergeTest, AListThatIsTheLogUnderAnotherNameIsNotRead) {
  Board board;
  board.dir.write(TMP, "A\r\n");
  std::filesystem::create_symlink("../CALLERS.TMP", board.dir / "qx/work/CALLERS.LOG");
  EXPECT_EQ(board.run(), NOT_MERGED);
  EXPECT_EQ(board.dir.read(TMP), "A\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(board.dir / "qx/work/CALLERS.LOG"));
}

bool setDosAttributes(const TempDir& dir, const std::string& file, const std::string& value) {
  const std::string path = (dir / file).string();
  return setxattr(path.c_str(), "user.DOSATTRIB", value.c_str(), value.size() + 1, 0) == 0;
}

TEST(CallerLogMergeTest, ReadOnlyListIsAppendedByEveryRunUntilRemoved) {
  for (const bool byAttribute : {false, true}) {
    SCOPED_TRACE(byAttribute ? "read-only attribute" : "owner-write bit clear");
    Board board;
    board.dir.write(LOG, "OLD\r\n");
    board.dir.write(TMP, "A,B\r\n");
    if (byAttribute) {
      if (!setDosAttributes(board.dir, TMP, "0x21")) continue;  // no user attributes here
    } else {
      ASSERT_EQ(chmod((board.dir / TMP).c_str(), 0444), 0);
    }
    const std::string block = "A\r\nB\r\n" + TRAILER;
    // The work is done, then the deletion fails: the failure report, after the log is complete.
    EXPECT_EQ(board.run(), NOT_MERGED);
    EXPECT_EQ(board.dir.read(LOG), "OLD\r\n" + block);
    EXPECT_EQ(board.run(), NOT_MERGED);
    EXPECT_EQ(board.dir.read(LOG), "OLD\r\n" + block + block);
    EXPECT_EQ(board.dir.read(TMP), "A,B\r\n");
  }
}

TEST(CallerLogMergeTest, ReadOnlyLogIsLeftAloneAndTheListKept) {
  Board board;
  board.dir.write(LOG, "OLD\r\n");
  board.dir.write(TMP, "A\r\n");
  ASSERT_EQ(chmod((board.dir / LOG).c_str(), 0444), 0);
  EXPECT_EQ(board.run(), NOT_MERGED);
  EXPECT_EQ(board.dir.read(LOG), "OLD\r\n");
  EXPECT_EQ(board.dir.read(TMP), "A\r\n");
}

}  // namespace
}  // namespace vantrel
