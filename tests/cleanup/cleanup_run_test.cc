// The run's order of operations, colours, beeps and pauses, over a real temporary drive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cleanup/cleanup.h"
#include "doubles/recording_console.h"
#include "platform/files/posix_file_system.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using test::RecordingConsole;
using test::TempDir;
using Calls = std::vector<std::string>;

// Runs the whole cleanup over a temporary drive and compares the exact sequence of screen, sound
// and pause calls with what a recording console collected. The helpers build the expected calls of
// the banner and of each stage's report, and concat joins them in stage order. The fixture's drive
// and console outlive a single run, so a second run sees the files the first one left and adds to
// the same call list unless it is cleared. The console's before hook makes a chosen call throw,
// which shows where a failure is trapped.
const char* const STALE_HOST_FILES[] = {"qx/QXDOORS.DAT", "qx/QXMAIN.DAT",        "qx/QXMESS.DAT",
                                        "qx/QXFILE.DAT",  "qx/work/QXWHOSON.DAT", "qx/DOOR.SYS"};

Calls banner() {
  return {"clearScreen", "locate 9,1", "color 8,0", "print Vantrel v1.7 (c) 2026 The Vantrel team"};
}
// Unlike failure(), this report beeps ahead of its pause, so counting beeps counts the stages that
// reported a removal.
Calls success(int row, const std::string& text, bool pause = true) {
  Calls calls{"locate " + std::to_string(row) + ",1", "color 4,0", "print " + text, "color 15,0",
              "beep"};
  if (pause) calls.push_back("sleep 1");
  return calls;
}
Calls failure(int row, const std::string& text) {
  return {"locate " + std::to_string(row) + ",1", "color 2,0", "print " + text, "color 15,0",
          "sleep 1"};
}
Calls concat(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class CleanupRunTest : public testing::Test {
 protected:
  void run() { CleanupRun(console, drive, files).run(); }

  // Members are initialised in the order they are declared, and each of the next three is built
  // from the one above it, so the order must stay: directory, file system, drive, text files.
  TempDir dir;
  PosixFileSystem disk{dir.path().string()};
  DosDrive drive{disk};
  TextFiles files{drive};
  RecordingConsole console;
};

TEST_F(CleanupRunTest, AllStaleFilesPresentAreRemovedWithSixBeepsAndPauses) {
  for (const char* file : STALE_HOST_FILES) dir.write(file, "stale");
  run();
  EXPECT_EQ(console.calls, concat({banner(), success(1, "QXDOORS.DAT found, removing..."),
                                   success(2, "QXMAIN.DAT found, removing..."),
                                   success(3, "QXMESS.DAT found, removing..."),
                                   success(4, "QXFILE.DAT found, removing..."),
                                   success(5, "QXWHOSON.DAT found, removing..."),
                                   success(6, "DOOR.SYS found, removing..."),
                                   failure(7, "Callers.Tmp not found")}));
  for (const char* file : STALE_HOST_FILES) EXPECT_FALSE(dir.exists(file)) << file;
}

TEST_F(CleanupRunTest, MissingDriveDirectoryGivesSevenFailureReports) {
  run();
  // Not even the qx directory exists here. The spaces after stage 2's "not found" are part of the
  // printed text and must match exactly.
  EXPECT_EQ(console.calls,
            concat({banner(), failure(1, "QXDOORS.DAT not found"),
                    failure(2, "QXMAIN.DAT not found      "), failure(3, "QXMESS.DAT not found"),
                    failure(4, "QXFILE.DAT not found"), failure(5, "QXWHOSON.DAT not found"),
                    failure(6, "DOOR.SYS not found"), failure(7, "Callers.Tmp not found")}));
}

TEST_F(CleanupRunTest, EachStageStandsAlone) {
  // Lower case on the disk still matches, so stage 4 succeeds.
  dir.write("qx/qxfile.dat", "x");
  dir.write("qx/QXMAIN.DAT", "read-only");
  // Linux lets the owner of a directory unlink a read-only file in it, so it is the drive that has
  // to refuse this one; the stage then reports it as not found.
  ASSERT_EQ(chmod((dir / "qx/QXMAIN.DAT").c_str(), 0444), 0);
  // Stage 5 looks in qx/work, so a file of the same name in qx neither satisfies it nor is
  // deleted.
  dir.write("qx/QXWHOSON.DAT", "in the wrong directory");
  dir.makeDirectory("qx/work");
  run();
  EXPECT_EQ(
      console.calls,
      concat({banner(), failure(1, "QXDOORS.DAT not found"),
              failure(2, "QXMAIN.DAT not found      "), failure(3, "QXMESS.DAT not found"),
              success(4, "QXFILE.DAT found, removing..."), failure(5, "QXWHOSON.DAT not found"),
              failure(6, "DOOR.SYS not found"), failure(7, "Callers.Tmp not found")}));
  EXPECT_FALSE(dir.exists("qx/qxfile.dat"));
  EXPECT_TRUE(dir.exists("qx/QXMAIN.DAT"));
  EXPECT_TRUE(dir.exists("qx/QXWHOSON.DAT"));
}

TEST_F(CleanupRunTest, SecondRunFindsNothingLeft) {
  for (const char* file : STALE_HOST_FILES) dir.write(file, "stale");
  run();
  // Without this the six beeps of the first run would be counted again below.
  console.calls.clear();
  run();
  int beeps = 0;
  for (const std::string& call : console.calls) beeps += call == "beep";
  EXPECT_EQ(beeps, 0);
}

TEST_F(CleanupRunTest, FailureInASuccessReportRunsThatStagesFailureReport) {
  dir.write("qx/DOOR.SYS", "x");
  // The pause after stage 6's success report fails: its own handler is still armed.
  bool failed = false;
  console.before = [&](const std::string& call) {
    // A success report has recorded five calls when its pause comes, so its locate is the fifth
    // from the end. A failure report has recorded only four, so the same index falls on the call
    // before it. The size check keeps the unsigned subtraction from wrapping.
    if (call == "sleep 1" && !failed && console.calls.size() > 4 &&
        console.calls[console.calls.size() - 5] == "locate 6,1") {
      failed = true;
      throw RunError(err::ILLEGAL_FUNCTION_CALL);
    }
  };
  run();
  Calls expected =
      concat({banner(), failure(1, "QXDOORS.DAT not found"),
              failure(2, "QXMAIN.DAT not found      "), failure(3, "QXMESS.DAT not found"),
              failure(4, "QXFILE.DAT not found"), failure(5, "QXWHOSON.DAT not found")});
  Calls stage6 = success(6, "DOOR.SYS found, removing...");
  stage6.pop_back();  // the pause that failed
  // Row 6 is reported twice, first as found without its pause and then as not found, and stage 7
  // still runs.
  expected = concat(
      {expected, stage6, failure(6, "DOOR.SYS not found"), failure(7, "Callers.Tmp not found")});
  EXPECT_EQ(console.calls, expected);
}

TEST_F(CleanupRunTest, FailuresOutsideAHandlerAreUntrapped) {
  struct Case {
    const char* failingCall;
    std::size_t callsBefore;  // recorded before the failure
  };
  // The hook throws before the call is recorded. Printing the banner therefore leaves 3 calls; the
  // first colour of stage 1's failure report leaves the 4 of the banner plus one locate, 5 in all.
  for (const Case& c :
       {Case{"print Vantrel v1.7 (c) 2026 The Vantrel team", 3}, Case{"color 2,0", 5}}) {
    RecordingConsole failing;
    failing.before = [&](const std::string& call) {
      if (call == c.failingCall) throw RunError(err::ILLEGAL_FUNCTION_CALL);
    };
    EXPECT_THROW(CleanupRun(failing, drive, files).run(), RunError) << c.failingCall;
    EXPECT_EQ(failing.calls.size(), c.callsBefore) << c.failingCall;
  }
}

}  // namespace
}  // namespace vantrel
