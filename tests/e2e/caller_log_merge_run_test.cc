// The built vantrel merging a caller list: row 7 in a real terminal (a private tmux server), and
// the report bytes of a headless run, with the caller log and the list checked on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/headless_run.h"
#include "support/screen_rows.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace vantrel {
namespace {

using test::shellQuote;
using test::TempDir;
using test::TmuxSession;

using test::BLACK, test::DARK_GREY, test::GREEN, test::RED, test::expectRows;

// The block expected after the merged callers. Both tests compare the whole log byte for byte, so
// the rule lengths (34, 34 and 60) and each CR LF count.
const std::string TRAILER = std::string(34, '*') + "\r\nCallers.tmp found, appended above\r\n" +
                            std::string(34, '*') + "\r\n" + std::string(60, '_') + "\r\n";
const std::string CALLERS =
    "\"Orlen Quilby\",\"Arlington, VA\",12-22-2026,22:40,9600,1\r\n"
    "\"Tamsy Tessdale\",\"Helsinki, FI\",12-22-2026,23:15,28800,4\r\n";
// CALLERS as the log should hold it: each field on its own line, without its quotes. The comma
// inside "Arlington, VA" does not split the field, so two records of six fields give twelve lines.
const std::string CALLERS_AS_LINES =
    "Orlen Quilby\r\nArlington, VA\r\n12-22-2026\r\n22:40\r\n9600\r\n1\r\n"
    "Tamsy Tessdale\r\nHelsinki, FI\r\n12-22-2026\r\n23:15\r\n28800\r\n4\r\n";

TEST(CallerLogMergeRunTest, MergedListIsReportedInRedOnRowSeven) {
  TempDir dir;
  dir.write("drive/qx/work/CALLERS.LOG", "OLD\r\n");
  dir.write("drive/qx/CALLERS.TMP", CALLERS);
  dir.write("drive/qx/DOOR.SYS", "stale");
  // The exit status is written before the signal, so it can be read once the wait returns. The
  // sleep keeps the pane open, and its screen readable, after the program has ended.
  TmuxSession session(dir.path(), [&](const std::string& tmux) {
    return "cd " + shellQuote((dir / "drive").string()) + " && " + shellQuote(VANTREL_BINARY) +
           "; echo $? > ../status; " + tmux + " wait-for -S done; sleep 3600";
  });
  ASSERT_TRUE(session.waitFor("done"));

  auto screen = session.screen();
  expectRows(screen, {
                         {6, "DOOR.SYS found, removing...", RED},
                         {7, "callers.tmp found, appending to callers.log", RED},
                         {8, "", BLACK},
                         {9, "Vantrel v1.7 (c) 2026 The Vantrel team", DARK_GREY},
                     });
  // The index counts from 0, so this covers rows 1 to 5, whose stale files were never laid on this
  // drive.
  for (std::size_t row = 0; row < 5; ++row) EXPECT_EQ(screen[row][0].foreground, GREEN) << row + 1;
  auto cursor = session.cursor();
  EXPECT_EQ(cursor.row, 8);
  EXPECT_EQ(cursor.column, 1);

  EXPECT_EQ(dir.read("status"), "0\n");
  // The old caller stays in front: the merge appends to the log and does not replace it.
  EXPECT_EQ(dir.read("drive/qx/work/CALLERS.LOG"), "OLD\r\n" + CALLERS_AS_LINES + TRAILER);
  EXPECT_FALSE(dir.exists("drive/qx/CALLERS.TMP"));
}

TEST(CallerLogMergeRunTest, ReadOnlyListIsAppendedButKeptAndReportedAsNotFound) {
  TempDir dir;
  dir.write("drive/qx/CALLERS.TMP", CALLERS);
  // Only the directory is made, so the run has to create the log itself.
  dir.makeDirectory("drive/qx/work");
  // Read-only for DOS also when the run has the rights to delete it anyway (as root).
  ASSERT_EQ(chmod((dir / "drive/qx/CALLERS.TMP").c_str(), 0444), 0);
  // The status is 0 even though the list could not be deleted.
  EXPECT_EQ(test::runHeadless(dir), 0);

  // The report is the one for a drive where nothing was found; only standard error tells of the
  // kept list.
  EXPECT_EQ(dir.read("out"), test::headlessReport({}));
  EXPECT_EQ(dir.read("err"),
            "vantrel: c:\\qx\\callers.tmp (qx/CALLERS.TMP): read-only (no owner write permission) "
            "(error 75)\n");
  EXPECT_EQ(dir.read("drive/qx/work/CALLERS.LOG"), CALLERS_AS_LINES + TRAILER);
  EXPECT_EQ(dir.read("drive/qx/CALLERS.TMP"), CALLERS);
}

}  // namespace
}  // namespace vantrel
