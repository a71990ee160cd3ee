// The built vantrel run headless: standard output to a file, no terminal at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/headless_run.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using test::headlessReport;
using test::runHeadless;
using test::TempDir;

TEST(HeadlessRunTest, WritesTheReportLinesAndBellsToStandardOutput) {
  TempDir dir;
  dir.write("drive/qx/QXMESS.DAT", "stale");
  // The lower-case name on disk must still match, since the program looks names up as DOS does,
  // without regard to case.
  dir.write("drive/qx/work/qxwhoson.dat", "stale");
  ASSERT_EQ(runHeadless(dir), 0);
  // 3 and 5 are the report lines of QXMESS.DAT and QXWHOSON.DAT, the two files written above.
  EXPECT_EQ(dir.read("out"), headlessReport({3, 5}));
  EXPECT_EQ(dir.read("err"), "");
  EXPECT_FALSE(dir.exists("drive/qx/QXMESS.DAT"));
  EXPECT_FALSE(dir.exists("drive/qx/work/qxwhoson.dat"));
}

TEST(HeadlessRunTest, TellsWhyAStageFailedOnStandardErrorAndLeavesTheReportAsItWas) {
  TempDir dir;
  dir.write("drive/qx/QXMESS.DAT", "stale");
  dir.write("drive/qx/CALLERS.TMP", "a,b\r\n");
  dir.write("drive/qx/work/CALLERS.LOG", "old\r\n");
  // Linux lets a 0444 file be unlinked from a writable directory, so the refusal expected below
  // has to come from the program's own look at the owner's write bit.
  ASSERT_EQ(chmod((dir / "drive/qx/QXMESS.DAT").c_str(), 0444), 0);
  ASSERT_EQ(chmod((dir / "drive/qx/work/CALLERS.LOG").c_str(), 0444), 0);
  ASSERT_EQ(runHeadless(dir), 0);
  // Neither 3 nor 7 is listed, though both files exist: a failed stage shows only on standard
  // error, and the exit status stays 0.
  EXPECT_EQ(dir.read("out"), headlessReport({}));
  EXPECT_EQ(dir.read("err"),
            "vantrel: c:\\qx\\QXMESS.DAT (qx/QXMESS.DAT): read-only (no owner write permission) "
            "(error 75)\n"
            "vantrel: c:\\qx\\work\\callers.log (qx/work/CALLERS.LOG): read-only (no owner write "
            "permission) (error 75)\n");
  EXPECT_EQ(dir.read("drive/qx/work/CALLERS.LOG"), "old\r\n");
  // The list must outlive a merge that failed, or its callers would be in neither file.
  EXPECT_TRUE(dir.exists("drive/qx/CALLERS.TMP"));
}

}  // namespace
}  // namespace vantrel
