// The built vantrel run headless: standard output to a file, no terminal at all.
#include <gtest/gtest.h>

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
  dir.write("drive/qx/work/qxwhoson.dat", "stale");
  ASSERT_EQ(runHeadless(dir), 0);
  EXPECT_EQ(dir.read("out"), headlessReport({3, 5}));
  EXPECT_EQ(dir.read("err"), "");
  EXPECT_FALSE(dir.exists("drive/qx/QXMESS.DAT"));
  EXPECT_FALSE(dir.exists("drive/qx/work/qxwhoson.dat"));
}

}  // namespace
}  // namespace vantrel
