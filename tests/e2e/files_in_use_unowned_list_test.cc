// The built vantrel and a list of root's on the board's drive, which the run, as the board's
// account, does not own: it takes no lease there, merges the list with the checks it makes
// without one, and the dry run and a reason line say that it had none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "faults/merge_drive.h"
#include "files_in_use.h"
#include "support/board_records.h"
#include "support/file_leases.h"
#include "support/headless_run.h"
#include "support/in_use_lines.h"
#include "support/quick_run.h"

namespace vantrel {
namespace {

using namespace test::files_in_use;
using test::CallerList;
using test::headlessReport;

// What a board does to the list while a run that holds no lease on it has merged it (held at the
// sync of the log), and what the run then does.
struct UnheldCase {
  const char* what;
  void (*act)(const fs::path& list);
  bool kept;            // the list kept whole as it is then, with a reason line
  const char* putBack;  // else what callers.tmp holds afterwards; nullptr: it is gone
};

// A list of root's on the board's drive: the run, as the board's account, is not its owner and
// can take no lease. It merges the list with the checks it makes without one; the dry run, and
// the reason line of a run that keeps the list, say that it had none.
TEST_F(FilesInUseTest, ListTheRunDoesNotOwnIsMergedWithoutALease) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the drive away";
  static const std::string LATE = test::boardRecord('z', 1);
  const UnheldCase cases[] = {
      {"nothing", [](const fs::path&) {}, false, nullptr},
      {"a record appended",
       [](const fs::path& list) { std::ofstream(list, std::ios::binary | std::ios::app) << LATE; },
       false, LATE.c_str()},
      {"the list shortened", [](const fs::path& list) { fs::resize_file(list, 100); }, true,
       nullptr},
  };
  const CallerList list = test::makeCallerList(1500);
  const std::string noLease = "without a file lease (this run is not the list's owner)";
  for (const UnheldCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "drive");
    dir.write("drive/" + test::CALLERS_LOG, test::LOG_BEFORE);
    dir.write("drive/" + test::CALLERS_TMP, list.bytes);
    giveDriveToBoard();
    const fs::path callers = dir / "drive" / test::CALLERS_TMP;
    ASSERT_EQ(lchown(callers.c_str(), 0, 0), 0);

    const std::string dry = test::dryRunLine(dryRun(), 7);
    EXPECT_NE(dry.find("would be appended"), std::string::npos) << dry;
    EXPECT_NE(dry.find(noLease), std::string::npos) << dry;

    test::QuickRun run(dir, "fsync:when=1", "held");
    run.start();
    ASSERT_TRUE(run.waitUntilHeld()) << run.err();
    ASSERT_FALSE(test::holdsWriteLease(run.pid(), callers));
    c.act(callers);
    const std::string then = dir.read("drive/" + test::CALLERS_TMP);
    run.release();
    ASSERT_EQ(run.finish(), 0);

    EXPECT_EQ(dir.read("drive/" + test::CALLERS_LOG), test::LOG_BEFORE + test::appendedBlock(list));
    if (c.kept) {
      EXPECT_EQ(run.out(), headlessReport({}));
      const std::string err = run.err();
      EXPECT_TRUE(err.starts_with("vantrel: c:\\qx\\callers.tmp (qx/CALLERS.TMP): ")) << err;
      EXPECT_NE(err.find(noLease), std::string::npos) << err;
      EXPECT_EQ(dir.read("drive/" + test::CALLERS_TMP), then);
    } else {
      EXPECT_EQ(run.out(), headlessReport({7}));
      EXPECT_EQ(run.err(), "");
      if (c.putBack != nullptr) {
        EXPECT_EQ(dir.read("drive/" + test::CALLERS_TMP), c.putBack);
      } else {
        EXPECT_FALSE(dir.exists("drive/" + test::CALLERS_TMP));
      }
    }
  }
}

}  // namespace
}  // namespace vantrel
