// Whole runs over a real temporary drive while the board appends to callers.tmp as the merge
// deletes it: what it appended comes back in callers.tmp, at the end of a new one if the board
// made one, with the permissions of the one it replaces, for the next run. When that cannot be
// told or kept, the stage fails and standard error says why.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "racing_board.h"

namespace vantrel {
namespace {

using namespace test::racing_board;

// The board appends to callers.tmp after the merge has checked it and just before it is deleted;
// it may also start a new callers.tmp once the old one is gone. What it appended comes back in
// callers.tmp (at the end of the new one), for the next run, and this run's block is whole; also
// through the overlapping layer, whose threads take over a list or a log of more than a block.
TEST(CallerLogRacesTest, ARecordAppendedAsTheListIsDeletedComesBackInTheList) {
  struct Case {
    const char* name;
    std::string late;
    bool newList;  // the board makes a new callers.tmp right after the deletion
    std::string listAfter;
    std::string linesNextRun;
  };
  const std::string longLate = std::string(700, 'L') + "\r\n";  // more than a block
  const Case cases[] = {
      {"a record", "LATE,ONE\r\n", false, "LATE,ONE\r\n", "LATE\r\nONE\r\n"},
      {"more than a block", longLate, false, longLate, longLate},
      {"a new list made meanwhile", "LATE\r\n", true, "NEW\r\nLATE\r\n", "NEW\r\nLATE\r\n"},
  };
  for (const bool overlapping : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (overlapping ? ", overlapping" : ""));
      Board board(overlapping);
      board.dir.write(LOG, "OLD\r\n");
      board.dir.write(TMP, "A,B\r\n");
      // The list is the run's only deletion; the log's opening asks for the first length.
      board.host.beforeCall(Call::RemoveFile, 1, [&] { board.append(TMP, c.late); });
      bool madeNew = false;
      if (c.newList) {
        board.host.beforeCall(Call::FileSize, 2, [&] {
          madeNew = !board.dir.exists(TMP);
          board.dir.write(TMP, "NEW\r\n");
        });
      }
      const Board::Run run = board.run();
      EXPECT_TRUE(run.merged);
      EXPECT_EQ(run.errors, Lines{});
      EXPECT_EQ(madeNew, c.newList) << "the hook runs once callers.tmp is gone";
      EXPECT_EQ(board.dir.read(LOG), "OLD\r\nA\r\nB\r\n" + TRAILER);
      EXPECT_EQ(board.dir.read(TMP), c.listAfter);
      // A list the run created is on the disk with its name, as the log is.
      EXPECT_EQ(board.host.calls(Call::SyncFile), 2);
      EXPECT_EQ(board.host.calls(Call::SyncDirectory), c.newList ? 0 : 1);
      // The channels ask for their files to be read and written in blocks; putting back does not.
      const std::vector<test::CallLogFileSystem::FileRequest> requests = {
          {LOG, FileUse::writing(CHANNEL_BUFFER_BYTES), 2},
          {TMP, FileUse::reading(CHANNEL_BUFFER_BYTES, EOF_MARKER), 0}};
      EXPECT_EQ(board.logged.requests(), requests);

      board.host.reset();
      EXPECT_TRUE(board.run().merged);
      EXPECT_EQ(board.dir.read(LOG), "OLD\r\nA\r\nB\r\n" + TRAILER + c.linesNextRun + TRAILER);
      EXPECT_FALSE(board.dir.exists(TMP));
    }
  }
}

// Late bytes go back by appending: a record the board adds to the new callers.tmp between the
// put-back's opening and its write stays whole, before the late one; a callers.tmp made for them
// has the permissions of the one it replaces (0600: the callers' names stay the board's own).
TEST(CallerLogRacesTest, LateBytesGoBackAtTheEndOfTheListAsItIsAndWithItsPermissions) {
  for (const bool newList : {true, false}) {
    SCOPED_TRACE(newList ? "into the board's new list" : "into a list made for them");
    Board board;
    board.dir.write(LOG, "OLD\r\n");
    board.dir.write(TMP, "A,B\r\n");
    std::filesystem::permissions(
        board.dir / TMP, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    board.host.beforeCall(Call::RemoveFile, 1, [&] { board.append(TMP, "LATE\r\n"); });
    // The put-back's one write: the board makes its list just before, or appends to it.
    board.host.beforeCall(Call::WriteAt, 2, [&] {
      if (newList) board.append(TMP, "NEWER\r\n");
    });
    if (newList) {
      board.host.beforeCall(Call::FileSize, 2, [&] { board.append(TMP, "NEW\r\n"); });
    }
    const Board::Run run = board.run();
    EXPECT_TRUE(run.merged);
    EXPECT_EQ(run.errors, Lines{});
    EXPECT_EQ(board.dir.read(TMP), newList ? "NEW\r\nNEWER\r\nLATE\r\n" : "LATE\r\n");
    if (!newList) {
      EXPECT_EQ(std::filesystem::status(board.dir / TMP).permissions(),
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
  }
}

// When the list cannot be looked at again after its deletion, nothing tells what reached it: it
// is put back whole and the stage fails, so the next run appends it again. When what came cannot
// be put back, the stage fails and says so.
TEST(CallerLogRacesTest, ALateRecordThatCannotBeToldOrKeptFailsTheStage) {
  const std::string reasonHead = "vantrel: c:\\qx\\callers.tmp (qx/CALLERS.TMP): ";
  struct Case {
    const char* name;
    std::function<void(Board&)> arm;
    bool listKept;
    std::string error;
  };
  const Case cases[] = {
      {"its length unknown", [](Board& b) { b.host.failCall(Call::FileSize, 2, EIO); }, true,
       reasonHead +
           "after its deletion its length could not be looked at again (Input/output error): put "
           "back whole for the next run (error 57)"},
      {"no room for a new list",
       [](Board& b) {
         b.host.beforeCall(Call::RemoveFile, 1, [&b] { b.append(TMP, "LATE\r\n"); });
         b.host.failCall(Call::CreateFile, 1, ENOSPC);
       },
       false,
       reasonHead +
           "6 bytes that reached it during its deletion could not be put back: No space left on "
           "device (error 67)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.dir.write(LOG, "OLD\r\n");
    board.dir.write(TMP, "A,B\r\n");
    c.arm(board);
    const Board::Run run = board.run();
    EXPECT_FALSE(run.merged);
    EXPECT_EQ(run.errors, Lines{c.error});
    EXPECT_EQ(board.dir.read(LOG), "OLD\r\nA\r\nB\r\n" + TRAILER);
    EXPECT_EQ(board.dir.exists(TMP), c.listKept);
    if (c.listKept) {
      EXPECT_EQ(board.dir.read(TMP), "A,B\r\n");
    }
  }
}

}  // namespace
}  // namespace vantrel
