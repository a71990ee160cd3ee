// A drive for whole runs under faults: a few stale files, a caller list of several blocks whose
// items are known in advance, and a caller log with earlier text. Also what may be said about
// the drive after any run: the caller data is never lost.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "support/caller_list.h"
#include "support/temp_dir.h"

namespace vantrel::test {

inline const std::string TRAILER_LINES =
    "**********************************\r\n"
    "Callers.tmp found, appended above\r\n"
    "**********************************\r\n"
    "____________________________________________________________\r\n";

inline const std::string CALLERS_TMP = "qx/CALLERS.TMP";
inline const std::string CALLERS_LOG = "qx/work/CALLERS.LOG";

// The block a successful merge of `list` appends: every item as a CR LF line, then the trailer.
inline std::string appendedBlock(const CallerList& list) {
  std::string text;
  for (const std::string& item : list.items) text += item + "\r\n";
  return text + TRAILER_LINES;
}

// True when the bytes at `offset - 1` and `offset` belong to one item: the block boundary at
// `offset` falls inside it.
inline bool boundaryInsideItem(const std::string& bytes, std::size_t offset) {
  auto inside = [&](std::size_t i) {
    return bytes[i] != ',' && bytes[i] != '\r' && bytes[i] != '\n' && bytes[i] != '"';
  };
  return offset < bytes.size() && inside(offset - 1) && inside(offset);
}

// The drive's files before a run.
struct DriveLayout {
  CallerList callers;
  std::optional<std::string> logBefore;  // nullopt: callers.log is missing
  std::vector<std::string> staleFiles;   // host paths of the stale files that are there
};

// A caller list of four blocks or more whose block boundaries fall inside items.
inline CallerList multiBlockCallerList() {
  for (unsigned seed = 1;; ++seed) {
    CallerList list = makeCallerList(2100, seed);
    if (boundaryInsideItem(list.bytes, 512) && boundaryInsideItem(list.bytes, 1024) &&
        boundaryInsideItem(list.bytes, 1536))
      return list;
  }
}

inline const std::string LOG_BEFORE =
    "old caller one\r\nold caller two, with a comma\r\n"
    "**********************************\r\nCallers.tmp found, appended above\r\n"
    "**********************************\r\n"
    "____________________________________________________________\r\n";

inline DriveLayout standardLayout(bool logExists = true) {
  return {multiBlockCallerList(),
          logExists ? std::optional(LOG_BEFORE) : std::nullopt,
          {"qx/QXDOORS.DAT", "qx/work/QXWHOSON.DAT", "qx/DOOR.SYS"}};
}

// Writes the layout into `dir`, with a bystander file that no stage may touch.
inline void writeLayout(const TempDir& dir, const DriveLayout& layout) {
  dir.makeDirectory("qx/work");
  dir.write(CALLERS_TMP, layout.callers.bytes);
  if (layout.logBefore) dir.write(CALLERS_LOG, *layout.logBefore);
  for (const std::string& file : layout.staleFiles) dir.write(file, "stale");
  dir.write("qx/QXUSERS.DAT", "kept");
}

// What a run may leave, whatever failed or however it ended: callers.tmp is still there with
// all its bytes, or callers.log holds its earlier bytes, then every item, then the trailer.
// Gives whether callers.tmp was consumed; adds a test failure when the data was lost.
inline bool expectNothingLost(const std::optional<std::string>& tmpAfter,
                              const std::optional<std::string>& logAfter, const DriveLayout& layout,
                              const std::string& where) {
  const std::string before = layout.logBefore.value_or("");
  if (logAfter) {
    EXPECT_EQ(logAfter->substr(0, before.size()), before) << where << ": earlier log text changed";
  }
  if (tmpAfter) {
    EXPECT_EQ(*tmpAfter, layout.callers.bytes) << where << ": callers.tmp changed";
    return false;
  }
  EXPECT_TRUE(logAfter.has_value()) << where << ": callers.tmp gone and no log";
  if (logAfter) {
    EXPECT_TRUE(*logAfter == before + appendedBlock(layout.callers))
        << where << ": callers.tmp gone but the log is not complete (" << logAfter->size()
        << " bytes, " << (before + appendedBlock(layout.callers)).size() << " expected)";
  }
  return true;
}

inline std::optional<std::string> readIfThere(const TempDir& dir, const std::string& file) {
  if (!dir.exists(file)) return std::nullopt;
  return dir.read(file);
}

}  // namespace vantrel::test
