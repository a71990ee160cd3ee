// The reports of a whole run, read back from a recording console, and what they must say about
// the drive afterwards.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "doubles/recording_console.h"
#include "support/temp_dir.h"

namespace vantrel::test {

struct Report {
  int row;
  bool success;  // red with a beep; otherwise green with the pause
  std::string text;
};

struct StaleRow {
  const char* hostPath;  // as the drives of these tests hold it
  const char* found;
  const char* notFound;
};

inline constexpr std::array<StaleRow, 6> STALE_ROWS{{
    {"qx/QXDOORS.DAT", "QXDOORS.DAT found, removing...", "QXDOORS.DAT not found"},
    {"qx/QXMAIN.DAT", "QXMAIN.DAT found, removing...", "QXMAIN.DAT not found      "},
    {"qx/QXMESS.DAT", "QXMESS.DAT found, removing...", "QXMESS.DAT not found"},
    {"qx/QXFILE.DAT", "QXFILE.DAT found, removing...", "QXFILE.DAT not found"},
    {"qx/work/QXWHOSON.DAT", "QXWHOSON.DAT found, removing...", "QXWHOSON.DAT not found"},
    {"qx/DOOR.SYS", "DOOR.SYS found, removing...", "DOOR.SYS not found"},
}};
inline const std::string MERGE_FOUND = "callers.tmp found, appending to callers.log";
inline const std::string MERGE_NOT_FOUND = "Callers.Tmp not found";

// The reports after the banner; a test failure for anything that is not a whole report.
inline std::vector<Report> reportsOf(const RecordingConsole& console, const std::string& where) {
  const std::vector<std::string>& calls = console.calls;
  const std::vector<std::string> banner = {"clearScreen", "locate 9,1", "color 8,0",
                                           "print Vantrel v1.7 (c) 2026 The Vantrel team"};
  std::vector<Report> reports;
  if (calls.size() < banner.size() || !std::equal(banner.begin(), banner.end(), calls.begin())) {
    ADD_FAILURE() << where << ": the run does not start with the banner";
    return reports;
  }
  std::size_t i = banner.size();
  auto next = [&]() -> std::string { return i < calls.size() ? calls[i++] : std::string(); };
  while (i < calls.size()) {
    Report report{};
    const std::string locate = next();
    const std::string color = next();
    const std::string print = next();
    if (locate.rfind("locate ", 0) != 0 || locate.size() < 10 || print.rfind("print ", 0) != 0 ||
        (color != "color 4,0" && color != "color 2,0") || next() != "color 15,0") {
      ADD_FAILURE() << where << ": not a report at call " << i;
      return reports;
    }
    report.row = std::stoi(locate.substr(7));
    report.success = color == "color 4,0";
    report.text = print.substr(6);
    if (locate != "locate " + std::to_string(report.row) + ",1") ADD_FAILURE() << where;
    if (report.success && next() != "beep")
      ADD_FAILURE() << where << ": no beep on row " << report.row;
    if (!report.success || report.row < 7) {
      if (next() != "sleep 1") ADD_FAILURE() << where << ": no pause on row " << report.row;
    }
    reports.push_back(report);
  }
  return reports;
}

// Checks rows 1 to 7 against the drive after the run: a stale row is red exactly when its file
// was there and is gone; row 7 is red once, or green at most three times (once for the merge and
// once more for each of its two channels that failed to close at the end), and red exactly when
// callers.tmp is gone. `tmpConsumed` tells whether it is. `toldAfterDeletion`: the drive may have
// failed for good once callers.tmp was deleted, before the merge could look at it again; then row
// 7 may tell that failure although callers.tmp is gone (its items being in the log).
inline void expectReports(const RecordingConsole& console, const TempDir& dir,
                          const std::vector<std::string>& staleBefore, bool tmpConsumed,
                          const std::string& where, bool toldAfterDeletion = false) {
  const std::vector<Report> reports = reportsOf(console, where);
  std::size_t at = 0;
  for (int row = 1; row <= 6; ++row) {
    if (at >= reports.size() || reports[at].row != row) {
      ADD_FAILURE() << where << ": row " << row << " has no report";
      return;
    }
    const StaleRow& stale = STALE_ROWS[static_cast<std::size_t>(row - 1)];
    const bool wasThere =
        std::find(staleBefore.begin(), staleBefore.end(), stale.hostPath) != staleBefore.end();
    const bool removed = wasThere && !dir.exists(stale.hostPath);
    EXPECT_EQ(reports[at].success, removed) << where << ": row " << row;
    EXPECT_EQ(reports[at].text, removed ? stale.found : stale.notFound) << where;
    ++at;
  }
  const std::size_t mergeReports = reports.size() - at;
  if (mergeReports == 0) {
    ADD_FAILURE() << where << ": row 7 has no report";
    return;
  }
  const bool success = tmpConsumed && !(toldAfterDeletion && !reports[at].success);
  for (; at < reports.size(); ++at) {
    EXPECT_EQ(reports[at].row, 7) << where;
    EXPECT_EQ(reports[at].success, success) << where << ": row 7";
    EXPECT_EQ(reports[at].text, success ? MERGE_FOUND : MERGE_NOT_FOUND) << where;
  }
  EXPECT_LE(mergeReports, success ? 1u : 3u) << where << ": row 7 reported too often";
}

}  // namespace vantrel::test
