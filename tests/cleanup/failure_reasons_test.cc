// The run's failure reasons: one line on standard error for each stage whose work failed for a
// reason other than its file simply not being there, and the screen report as without them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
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
using Call = FaultyFileSystem::Call;
using Lines = std::vector<std::string>;

class RecordingStandardError final : public StandardError {
 public:
  Lines lines;
  void writeLine(std::string_view line) override { lines.emplace_back(line); }
};

struct Board {
  // The console calls and the standard error lines of one run.
  struct Run {
    std::vector<std::string> calls;
    Lines errors;
  };
  Run run() {
    RecordingConsole console;
    RecordingStandardError errors;
    FailureReasonWriter reasons(errors);
    CleanupRun(console, drive, files, reasons).run();
    return {console.calls, errors.lines};
  }

  TempDir dir;
  PosixFileSystem disk{dir.path().string()};
  FaultyFileSystem host{disk};
  DosDrive drive{host};
  TextFiles files{drive};
};

TEST(FailureReasonsTest, EachFailureWorthTellingGetsOneLineAndTheReportStaysAsItWas) {
  // The same drive twice: once told to standard error, once told nowhere.
  std::vector<std::string> quietCalls;
  for (bool told : {false, true}) {
    Board board;
    board.dir.write("qx/work/CALLERS.LOG", "old\r\n");
    board.dir.write("qx/CALLERS.TMP", "a,b\r\n");
    board.dir.write("qx/QXMESS.DAT", "stale");
    ASSERT_EQ(chmod((board.dir / "qx/QXMESS.DAT").c_str(), 0444), 0);
    board.dir.write("qx/DOOR.SYS", "stale");
    // The log's open, the first openFile of the run, is refused.
    board.host.failCall(Call::OpenFile, 1, EACCES);
    if (!told) {
      RecordingConsole console;
      CleanupRun(console, board.drive, board.files).run();
      quietCalls = console.calls;
      continue;
    }
    const Board::Run run = board.run();
    EXPECT_EQ(run.calls, quietCalls);
    EXPECT_EQ(run.errors,
              (Lines{"vantrel: c:\\qx\\QXMESS.DAT (qx/QXMESS.DAT): read-only (no owner write "
                     "permission) (error 75)",
                     "vantrel: c:\\qx\\work\\callers.log (qx/work/CALLERS.LOG): Permission denied "
                     "(error 75)"}));
    EXPECT_FALSE(board.dir.exists("qx/DOOR.SYS"));
    EXPECT_TRUE(board.dir.exists("qx/CALLERS.TMP"));
  }
}

TEST(FailureReasonsTest, FilesSimplyNotThereTellNothing) {
  Board board;
  board.dir.makeDirectory("qx/work");
  EXPECT_EQ(board.run().errors, Lines{});
  board.dir.write("qx/CALLERS.TMP", "a\r\n");
  board.dir.write("qx/QXDOORS.DAT", "stale");
  EXPECT_EQ(board.run().errors, Lines{});
}

TEST(FailureReasonsTest, ARunInTheWrongDirectoryTellsItForEveryStage) {
  Board board;
  const Lines errors = board.run().errors;
  ASSERT_EQ(errors.size(), 7u);
  EXPECT_EQ(errors[0], "vantrel: c:\\qx\\qxdoors.dat (QX): No such file or directory (error 53)");
  EXPECT_EQ(errors[6],
            "vantrel: c:\\qx\\work\\callers.log (QX): No such file or directory (error 76)");
}

TEST(FailureReasonsTest, AFailingCloseAtTheEndOfTheRunIsTold) {
  Board board;
  board.dir.makeDirectory("qx/work");
  board.dir.write("qx/CALLERS.TMP", "a\r\n   ");
  // The list fails after its first item was written, so the log is still open at the end of
  // the run, where closing it fails too.
  board.host.failCall(Call::ReadAt, 2, EIO);
  board.host.failCall(Call::SyncFile, 1, EIO);
  EXPECT_EQ(board.run().errors,
            (Lines{"vantrel: c:\\qx\\callers.tmp (qx/CALLERS.TMP): Input/output error (error 57)",
                   "vantrel: c:\\qx\\work\\callers.log (qx/work/CALLERS.LOG): Input/output error "
                   "(error 57)"}));
}

// On a drive without leases, as the test itself plays the board: a list replaced or shortened
// after it was read is kept and told; one that grew is removed, what it grew by put back.
TEST(FailureReasonsTest, AListChangedDuringTheMergeIsTold) {
  const std::string unheld =
      "; without a file lease (the drive's file system gives none), another process's use of it "
      "cannot be seen";
  const struct {
    const char* change;
    std::string error;
  } cases[] = {
      {"replaced", "it was replaced after it was read: kept for the next run" + unheld},
      {"shortened", "it was shortened after it was read: kept for the next run" + unheld},
      {"grown", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    Board board;
    board.host.withoutLeases();
    board.dir.write("qx/work/CALLERS.LOG", "old\r\n");
    board.dir.write("qx/CALLERS.TMP", "a,b\r\n");
    const std::string change = c.change;
    // The log's sync comes after the list's last read and before its deletion.
    board.host.beforeCall(Call::SyncFile, 1, [&] {
      if (change == "replaced") {
        board.dir.write("qx/NEW.TMP", "c,d\r\n");
        std::filesystem::rename(board.dir / "qx/NEW.TMP", board.dir / "qx/CALLERS.TMP");
      } else if (change == "shortened") {
        std::filesystem::resize_file(board.dir / "qx/CALLERS.TMP", 2);
      } else {
        std::ofstream(board.dir / "qx/CALLERS.TMP", std::ios::binary | std::ios::app) << "e\r\n";
      }
    });
    const Lines told = board.run().errors;
    if (c.error.empty()) {
      EXPECT_EQ(told, Lines{});
      EXPECT_EQ(board.dir.read("qx/CALLERS.TMP"), "e\r\n");
    } else {
      EXPECT_EQ(told,
                Lines{"vantrel: c:\\qx\\callers.tmp (qx/CALLERS.TMP): " + c.error + " (error 75)"});
    }
  }
}

TEST(FailureReasonsTest, TheLineNamesWhatIsKnown) {
  RunError withEverything(err::PATH_FILE_ACCESS_ERROR);
  withEverything.withReason("Permission denied")
      .withHostPath("qx/work/CALLERS.LOG")
      .withDosPath("c:\\qx\\work\\callers.log");
  EXPECT_EQ(
      failureReasonLine(withEverything),
      "vantrel: c:\\qx\\work\\callers.log (qx/work/CALLERS.LOG): Permission denied (error 75)");
  RunError ownWords(err::FILE_NOT_FOUND);
  ownWords.withReason("the list grew during the merge").withDosPath("c:\\qx\\callers.tmp");
  EXPECT_EQ(failureReasonLine(ownWords),
            "vantrel: c:\\qx\\callers.tmp: the list grew during the merge (error 53)");
  EXPECT_TRUE(isWorthTelling(ownWords));
  EXPECT_FALSE(isWorthTelling(RunError(err::ILLEGAL_FUNCTION_CALL)));
  RunError missing(err::FILE_NOT_FOUND);
  missing.withReason("No such file or directory").asFileMissing();
  EXPECT_FALSE(isWorthTelling(missing));
}

}  // namespace
}  // namespace vantrel
