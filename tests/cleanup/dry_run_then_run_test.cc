// What the dry run tells is what the run then does: the stale files it says would be deleted are
// gone, and the log grows from the offset it names by the bytes it names, or is created.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <regex>
#include <string>

#include "cleanup/cleanup.h"
#include "cleanup/dry_run.h"
#include "console/quiet_console.h"
#include "dry_run_cases.h"

namespace vantrel {
namespace {

using namespace test::dry_run_drives;

TEST(DryRunTest, WhatItTellsIsWhatTheRunThenDoes) {
  const std::regex deleted(R"(^stage \d: \S+ \((\S+)\): would be deleted$)");
  const std::regex appended(R"(offset (\d+).*?(\d+) bytes with the trailer)");
  for (const DryRunCase& c : cases()) {
    SCOPED_TRACE(c.name);
    Drive drive;
    drive.dir.makeDirectory("qx/work");
    // The real run meets no refusal the dry run was told of: only the host's own count here.
    RefusingPermissions unused(drive.disk);
    if (!c.lay(drive.dir, unused)) continue;
    if (!unused.removeRefused.empty() || !unused.writeRefused.empty() ||
        !unused.createRefused.empty()) {
      continue;
    }
    const Lines lines = dryRun(drive.disk, drive.permissions);
    const std::string logBefore = drive.dir.read("qx/work/CALLERS.LOG");
    const bool logExisted = drive.dir.exists("qx/work/CALLERS.LOG");

    QuietConsole console;
    DosDrive dos(drive.disk);
    TextFiles files(dos);
    CleanupRun(console, dos, files).run();

    for (std::size_t stage = 0; stage < 6; ++stage) {
      std::smatch match;
      if (std::regex_match(lines[stage], match, deleted)) {
        EXPECT_FALSE(drive.dir.exists(match[1].str())) << lines[stage];
      }
    }
    const std::string& merge = lines[6];
    std::smatch match;
    const std::string logAfter = drive.dir.read("qx/work/CALLERS.LOG");
    if (merge.find("then the list would be deleted") != std::string::npos) {
      EXPECT_FALSE(drive.dir.exists("qx/CALLERS.TMP"));
    }
    if (std::regex_search(merge, match, appended)) {
      const auto offset = std::stoul(match[1].str());
      const auto bytes = std::stoul(match[2].str());
      EXPECT_EQ(logAfter.size(), std::max<std::size_t>(offset + bytes, logBefore.size()));
      EXPECT_EQ(logAfter.substr(0, offset), logBefore.substr(0, offset));
    } else if (merge.find("which would be created") != std::string::npos) {
      EXPECT_FALSE(logExisted);
      EXPECT_TRUE(drive.dir.exists("qx/work/CALLERS.LOG"));
    } else {
      EXPECT_EQ(logAfter, logBefore);
    }
  }
}

}  // namespace
}  // namespace vantrel
