// A drive for whole runs under faults: a few stale files, a caller list of several blocks whose
// items are known in advance, and a caller log with earlier text. Also what may be said about
// the drive after any run: the caller data is never lost.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vantrel::testing {

inline const std::string TRAILER_LINES =
    "**********************************\r\n"
    "Callers.tmp found, appended above\r\n"
    "**********************************\r\n"
    "____________________________________________________________\r\n";

inline const std::string CALLERS_TMP = "qx/CALLERS.TMP";
inline const std::string CALLERS_LOG = "qx/work/CALLERS.LOG";

// A caller list as written to callers.tmp, and the items the merge copies out of it.
struct CallerList {
  std::string bytes;
  std::vector<std::string> items;

  // The block a successful merge appends: every item as a CR LF line, then the trailer.
  std::string appended() const {
    std::string text;
    for (const std::string& item : items) text += item + "\r\n";
    return text + TRAILER_LINES;
  }
};

// About `size` bytes of caller lines: a number, a name padded with blanks, a quoted place with a
// comma inside, a date; now and then an empty line or a line ending in a comma (one more, empty
// item). Lines end in CR LF. Built from the items, so the items are known without reading.
inline CallerList makeCallerList(std::size_t size, unsigned seed = 7) {
  std::mt19937 random(seed);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  static const char* const NAMES[] = {"Ada Byron",      "Grace M. Hopper",   "Ken",
                                      "Dennis Ritchie", "Barbara Liskov Jr", "Al"};
  static const char* const PLACES[] = {"Springfield, IL", "Oslo, Norway", "Rome, GA",
                                       "Kyoto, Japan, Kansai"};
  CallerList list;
  for (int line = 1; list.bytes.size() < size; ++line) {
    const int shape = pick(0, 9);
    if (shape == 0) {
      list.bytes += "\r\n";
      list.items.push_back("");
      continue;
    }
    const std::string number = std::to_string(line * 37);
    const std::string name = NAMES[pick(0, 5)];
    const std::string place = PLACES[pick(0, 3)];
    const std::string date = "2026-12-" + std::to_string(10 + pick(0, 18));
    list.bytes += number + "," + std::string(static_cast<std::size_t>(pick(0, 3)), ' ') + name +
                  std::string(static_cast<std::size_t>(pick(0, 2)), ' ') + ",\"" + place + "\"," +
                  date;
    list.items.insert(list.items.end(), {number, name, place, date});
    if (shape == 1) {
      list.bytes += ",";
      list.items.push_back("");
    }
    list.bytes += "\r\n";
  }
  return list;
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
    EXPECT_TRUE(*logAfter == before + layout.callers.appended())
        << where << ": callers.tmp gone but the log is not complete (" << logAfter->size()
        << " bytes, " << (before + layout.callers.appended()).size() << " expected)";
  }
  return true;
}

inline std::optional<std::string> readIfThere(const TempDir& dir, const std::string& file) {
  if (!dir.exists(file)) return std::nullopt;
  return dir.read(file);
}

}  // namespace vantrel::testing
