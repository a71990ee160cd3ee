// A power cut at any moment of a run loses no caller data: the disk is looked at as a power cut
// would leave it after every host call of a whole run, with unsynced data dropped and unsynced
// directory changes either kept or dropped. The decisive moment is right after callers.tmp is
// deleted: by then the log's new text must be on stable storage.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "cleanup/cleanup.h"
#include "doubles/forgetful_file_system.h"
#include "doubles/recording_console.h"
#include "faults/merge_drive.h"
#include "faults/run_reports.h"
#include "files/overlapping_file_system.h"
#include "files/posix_file_system.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using test::ForgetfulFileSystem;
using test::UnsyncedEntries;

struct PowerCutCase {
  const char* name;
  bool logExists;
};

void PrintTo(const PowerCutCase& param, std::ostream* out) {
  *out << param.name;
}

class PowerCutTest : public testing::TestWithParam<PowerCutCase> {};

TEST_P(PowerCutTest, AfterAnyHostCallThePowerCutDiskHoldsTheCallerList) {
  const test::DriveLayout layout = test::standardLayout(GetParam().logExists);
  test::TempDir dir;
  test::writeLayout(dir, layout);
  PosixFileSystem disk(dir.path().string());
  ForgetfulFileSystem forgetful(disk, dir.path());
  int cuts = 0;
  bool consumedOnDisk = false;
  auto cutNow = [&](const std::string& when) {
    for (UnsyncedEntries entries : {UnsyncedEntries::Survive, UnsyncedEntries::Vanish}) {
      const std::string where =
          std::string(GetParam().name) + ", power cut " + when +
          (entries == UnsyncedEntries::Survive ? " (unsynced directory changes kept)"
                                               : " (unsynced directory changes lost)");
      const bool consumed = test::expectNothingLost(
          forgetful.imageAfterPowerCut(test::CALLERS_TMP, entries),
          forgetful.imageAfterPowerCut(test::CALLERS_LOG, entries), layout, where);
      if (entries == UnsyncedEntries::Survive) consumedOnDisk = consumed;
      ++cuts;
    }
  };
  int call = 0;
  forgetful.afterCall = [&] {
    if (!testing::Test::HasFailure()) cutNow("after host call " + std::to_string(++call));
  };
  // As the program runs: through the overlapping host layer, whose threads' calls are cut after
  // too (a ring of a few blocks, which the list and the log fill again and again).
  OverlappingFileSystem overlapped(forgetful, 4);
  DosDrive drive(overlapped);
  TextFiles files(drive);
  test::RecordingConsole console;
  CleanupRun(console, drive, files).run();
  cutNow("after the run");

  // The merge succeeded and callers.tmp is gone: the case where only synced data saves the log.
  EXPECT_FALSE(dir.exists(test::CALLERS_TMP));
  EXPECT_TRUE(consumedOnDisk);
  test::expectReports(console, dir, layout.staleFiles, true, GetParam().name);
  std::cout << GetParam().name << ": " << cuts << " power cuts looked at\n";
}

INSTANTIATE_TEST_SUITE_P(Logs, PowerCutTest,
                         testing::Values(PowerCutCase{"existing callers.log", true},
                                         PowerCutCase{"missing callers.log", false}),
                         [](const auto& param) {
                           return std::string(param.param.logExists ? "ExistingLog" : "MissingLog");
                         });

}  // namespace
}  // namespace vantrel
