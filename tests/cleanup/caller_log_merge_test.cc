// Whole runs over a real temporary drive, watching stage 7: the caller log byte for byte, whether
// callers.tmp is still there, and what row 7 shows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cleanup/cleanup.h"
#include "doubles/faulty_file_system.h"
#include "doubles/recording_console.h"
#include "platform/files/posix_file_system.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using test::FaultyFileSystem;
using test::RecordingConsole;
using test::TempDir;
using Calls = std::vector<std::string>;
using Call = FaultyFileSystem::Call;

const std::string TMP = "qx/CALLERS.TMP";
const std::string LOG = "qx/work/CALLERS.LOG";
const std::string TRAILER = std::string(34, '*') + "\r\nCallers.tmp found, appended above\r\n" +
                            std::string(34, '*') + "\r\n" + std::string(60, '_') + "\r\n";

const Calls MERGED = {"locate 7,1", "color 4,0",
                      "print callers.tmp found, appending to callers.log", "color 15,0", "beep"};
const Calls NOT_MERGED = {"locate 7,1", "color 2,0", "print Callers.Tmp not found", "color 15,0",
                          "sleep 1"};

Calls times(int count, const Calls& calls) {
  Calls all;
  for (int i = 0; i < count; ++i) all.insert(all.end(), calls.begin(), calls.end());
  return all;
}

// A drive with the board's directories and none of the stale files, so stages 1 to 6 fail
// quietly and everything from row 7 on is the merge and the end of the run.
struct Board {
  Board() { dir.makeDirectory("qx/work"); }

  // One whole run; gives what it did from the first report on row 7 on.
  Calls run() {
    console.calls.clear();
    CleanupRun(console, drive, files).run();
    for (std::size_t i = 0; i < console.calls.size(); ++i) {
      if (console.calls[i] == "locate 7,1")
        return Calls(console.calls.begin() + static_cast<std::ptrdiff_t>(i), console.calls.end());
    }
    return {};
  }

  TempDir dir;
  PosixFileSystem disk{dir.path().string()};
  FaultyFileSystem host{disk};
  DosDrive drive{host};
  TextFiles files{drive};
  RecordingConsole console;
};

struct MergeCase {
  const char* name;
  std::optional<std::string> tmp;  // nullopt: no callers.tmp
  std::optional<std::string> log;  // nullopt: no callers.log
  std::string logAfter;
  bool merged;  // callers.tmp deleted and the success report shown; else kept (if there was one)
                // and the failure report
};

TEST(CallerLogMergeTest, CopiesItemsAsLinesThenTheTrailer) {
  const std::string padding(100, '\x1A');
  const MergeCase cases[] = {
      {"empty list", "", "OLD\r\n", "OLD\r\n" + TRAILER, true},
      {"empty list, log created", "", std::nullopt, TRAILER, true},
      {"list missing", std::nullopt, "OLD\r\n", "OLD\r\n", false},
      {"list and log missing: log created empty", std::nullopt, std::nullopt, "", false},
      {"spaces around commas", "  ALPHA , BETA ,GAMMA  \r\n", "",
       "ALPHA\r\nBETA\r\nGAMMA\r\n" + TRAILER, true},
      {"a caller's record", "\"Orlen Quilby\",\"Arlington, VA\",12-22-2026,22:40,9600,1\r\n", "",
       "Orlen Quilby\r\nArlington, VA\r\n12-22-2026\r\n22:40\r\n9600\r\n1\r\n" + TRAILER, true},
      {"quoted text with commas", "\"Smith, John, Jr.\"\r\n", "", "Smith, John, Jr.\r\n" + TRAILER,
       true},
      {"line ending in a comma", "ALPHA,\r\nBETA\r\n", "", "ALPHA\r\n\r\nBETA\r\n" + TRAILER, true},
      {"empty line", "A\r\n\r\nB\r\n", "", "A\r\n\r\nB\r\n" + TRAILER, true},
      {"no final line end", "A\r\nB,C", "", "A\r\nB\r\nC\r\n" + TRAILER, true},
      {"lone LF lines are joined", "ONE\nTWO\nTHREE\r\nFOUR\n", "",
       "ONETWOTHREE\r\nFOUR\r\n" + TRAILER, true},
      {"spaces only after the last item", "A,B\r\n   ", "OLD\r\n", "OLD\r\nA\r\nB\r\n" + TRAILER,
       true},
      {"spaces only", "     ", "", TRAILER, true},
      {"log's last line without CR LF", "NEW\r\n", "OLD LINE", "OLD LINENEW\r\n" + TRAILER, true},
      {"EOF marker ends the log", "NEW\r\n", "OLD\r\n\x1A", "OLD\r\nNEW\r\n" + TRAILER, true},
      {"EOF padding overwritten", "NEW\r\n", "OLD\r\n" + padding, "OLD\r\nNEW\r\n" + TRAILER, true},
      {"EOF marker further back stays", "NEW\r\n", "A\x1A" + std::string(200, '-') + "\r\n",
       "A\x1A" + std::string(200, '-') + "\r\nNEW\r\n" + TRAILER, true},
      {"EOF marker ends the list",
       "A\r\n\x1A"
       "B\r\n",
       "", "A\r\n" + TRAILER, true},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    if (c.tmp) board.dir.write(TMP, *c.tmp);
    if (c.log) board.dir.write(LOG, *c.log);
    EXPECT_EQ(board.run(), c.merged ? MERGED : NOT_MERGED);
    ASSERT_TRUE(board.dir.exists(LOG));
    EXPECT_EQ(board.dir.read(LOG), c.logAfter);
    EXPECT_EQ(board.dir.exists(TMP), c.tmp.has_value() && !c.merged);
  }
}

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

TEST(CallerLogMergeTest, TwoRunsWithFreshListsAddTwoBlocks) {
  Board board;
  // The board's own lower-case names are found and kept.
  board.dir.write("qx/work/callers.log", "OLD\r\n");
  board.dir.write("qx/callers.tmp", "\"Ysa Marrowby\",London\r\n");
  EXPECT_EQ(board.run(), MERGED);
  board.dir.write("qx/callers.tmp", "Tobi Yarvik,Wilmslow\r\n");
  EXPECT_EQ(board.run(), MERGED);
  EXPECT_EQ(board.dir.read("qx/work/callers.log"), "OLD\r\nYsa Marrowby\r\nLondon\r\n" + TRAILER +
                                                       "Tobi Yarvik\r\nWilmslow\r\n" + TRAILER);
  EXPECT_FALSE(board.dir.exists("qx/callers.tmp"));
  EXPECT_FALSE(board.dir.exists(LOG));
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

TEST(CallerLogMergeTest, ClosingTheLogPutsItOnStableStorage) {
  for (const bool logExists : {true, false}) {
    SCOPED_TRACE(logExists ? "log present" : "log created");
    Board board;
    if (logExists) board.dir.write(LOG, "OLD\r\n");
    board.dir.write(TMP, "A\r\n");
    EXPECT_EQ(board.run(), MERGED);
    EXPECT_EQ(board.host.calls(Call::SyncFile), 1);  // the log; the list is only read
    EXPECT_EQ(board.host.calls(Call::SyncDirectory), logExists ? 0 : 1);
  }
}

TEST(CallerLogMergeTest, FailingSyncKeepsTheListForTheNextRun) {
  struct Case {
    const char* name;
    bool logExists;
    Call failing;
  };
  for (const Case& c : {Case{"file sync", true, Call::SyncFile},
                        Case{"file sync of a new log", false, Call::SyncFile},
                        Case{"directory sync of a new log", false, Call::SyncDirectory}}) {
    SCOPED_TRACE(c.name);
    Board board;
    const std::string before = c.logExists ? "OLD\r\n" : "";
    if (c.logExists) board.dir.write(LOG, before);
    board.dir.write(TMP, "A\r\n");
    board.host.failCall(c.failing, 1, EIO);
    // The close failed and freed the channel: one report, nothing left for the end of the run.
    EXPECT_EQ(board.run(), NOT_MERGED);
    EXPECT_TRUE(board.dir.exists(TMP));
    const std::string block = "A\r\n" + TRAILER;
    EXPECT_EQ(board.dir.read(LOG), before + block);
    board.host.reset();
    EXPECT_EQ(board.run(), MERGED);
    EXPECT_EQ(board.dir.read(LOG), before + block + block);
    EXPECT_FALSE(board.dir.exists(TMP));
  }
}

// Enough callers for the log's buffer to fill while the items are copied.
std::string manyCallers(std::string& items) {
  std::string list;
  items.clear();
  for (int i = 1; i <= 40; ++i) {
    const std::string name = "Caller " + std::to_string(i);
    list += "\"" + name + "\",\"Springfield, IL\",01-0" + std::to_string(i % 9 + 1) + "-2026\r\n";
    items += name + "\r\nSpringfield, IL\r\n01-0" + std::to_string(i % 9 + 1) + "-2026\r\n";
  }
  return list;
}

TEST(CallerLogMergeTest, FullDiskKeepsTheListAndTheNextRunAppendsItAgain) {
  std::string items;
  const std::string many = manyCallers(items);
  ASSERT_GT(items.size(), 2 * CHANNEL_BUFFER_BYTES);
  struct Case {
    const char* name;
    std::string tmp;
    std::string block;     // what a run that gets through appends
    std::size_t keptSize;  // how much of it the full disk took
  };
  const Case cases[] = {
      // The few items wait in the buffer until the log is closed, and nothing reaches the disk.
      {"short list: full at the close", "A,B\r\n", "A\r\nB\r\n" + TRAILER, 0},
      // The first full buffer is written in part, then the disk is full.
      {"long list: full while copying", many, items + TRAILER, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.dir.write(LOG, "OLD\r\n");
    board.dir.write(TMP, c.tmp);
    if (c.keptSize > 0)
      board.host.shortWrite(1, c.keptSize);
    else
      board.host.failCall(Call::WriteAt, 1, ENOSPC);
    // The full disk frees the log's channel: the end of the run has no second report to give.
    EXPECT_EQ(board.run(), NOT_MERGED);
    const std::string kept = "OLD\r\n" + c.block.substr(0, c.keptSize);
    EXPECT_EQ(board.dir.read(LOG), kept);
    EXPECT_EQ(board.dir.read(TMP), c.tmp);
    board.host.reset();
    EXPECT_EQ(board.run(), MERGED);
    EXPECT_EQ(board.dir.read(LOG), kept + c.block);
    EXPECT_FALSE(board.dir.exists(TMP));
  }
}

TEST(CallerLogMergeTest, FailedReadLeavesTheBufferedItemsToTheEndOfTheRun) {
  struct Case {
    const char* name;
    bool diskFull;
    bool closesFail;
    std::string logAfter;
    int reports;  // the merge's own, then one more for each channel whose closing fails
  };
  const Case cases[] = {
      {"the items read so far reach the log", false, false, "A\r\nB\r\n", 1},
      {"the log's text meets a full disk", true, false, "", 2},
      {"both closes fail as well", true, true, "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.dir.write(TMP, "A,B\r\n");
    // The list's first block is read; reading on after B fails while both channels are open
    // and the log's buffer holds A and B.
    board.host.failCall(Call::ReadAt, 2, EIO);
    if (c.diskFull) board.host.failFrom(Call::WriteAt, 1, ENOSPC);
    if (c.closesFail) board.host.failFrom(Call::CloseFile, 1, EIO);
    EXPECT_EQ(board.run(), times(c.reports, NOT_MERGED));
    EXPECT_EQ(board.dir.read(LOG), c.logAfter);
    EXPECT_EQ(board.dir.read(TMP), "A,B\r\n");
  }
}

// Something on the host changes callers.tmp after the merge has read its end and before it is
// deleted, on a drive without leases (the test plays the board in the run's own process): a
// record appended while the log is being synced goes back into callers.tmp, alone, for the next
// run; a new list put in its place keeps it, and the next run appends it. Nothing is lost, and
// only a replaced list is merged again.
TEST(CallerLogMergeTest, ListChangedAfterItsLastReadLosesNothing) {
  const std::string list = "A,B\r\n" + std::string(600, 'x') + "\r\n";  // two blocks
  const std::string lines = "A\r\nB\r\n" + std::string(600, 'x') + "\r\n";
  struct Change {
    const char* name;
    bool replaced;  // a new file under the name, else the same file grown
    std::string listAfter;
    std::string linesAfter;
  };
  const Change changes[] = {
      {"a record appended", false, "LATE\r\n", "LATE\r\n"},
      {"a new list of the same length in its place", true, "C" + list.substr(1),
       "C" + lines.substr(1)},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    Board board;
    board.host.withoutLeases();
    board.dir.write(LOG, "OLD\r\n");
    board.dir.write(TMP, list);
    // The log's sync comes after the list's last read and before its deletion.
    board.host.beforeCall(Call::SyncFile, 1, [&] {
      if (change.replaced) {
        board.dir.write("qx/NEW.TMP", change.listAfter);
        std::filesystem::rename(board.dir / "qx/NEW.TMP", board.dir / TMP);
      } else {
        std::ofstream(board.dir / TMP, std::ios::binary | std::ios::app) << "LATE\r\n";
      }
    });
    EXPECT_EQ(board.run(), change.replaced ? NOT_MERGED : MERGED);
    EXPECT_EQ(board.dir.read(LOG), "OLD\r\n" + lines + TRAILER);
    EXPECT_EQ(board.dir.read(TMP), change.listAfter);

    board.host.reset();
    EXPECT_EQ(board.run(), MERGED);
    EXPECT_EQ(board.dir.read(LOG), "OLD\r\n" + lines + TRAILER + change.linesAfter + TRAILER);
    EXPECT_FALSE(board.dir.exists(TMP));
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
