// The seven stages of the run: six stale-file stages and the caller-log merge.
#pragma once

#include <array>
#include <string_view>

#include "cleanup/run_constants.h"

namespace vantrel {

// One step of the run, carried out under its own failure handler. Its resume point is the start
// of the next stage; for the last stage, the end of the run.
struct Stage {
  int number;
  int row;
  std::string_view successMessage;
  bool pauseAfterSuccess;
  std::string_view failureMessage;
};

// The whole definition of one stale-file stage.
struct StaleFileEntry {
  int stage;
  std::string_view path;
  std::string_view successMessage;
  std::string_view failureMessage;

  constexpr Stage asStage() const { return {stage, stage, successMessage, true, failureMessage}; }
};

inline constexpr std::array<StaleFileEntry, 6> STALE_FILES{{
    {1, "c:\\qx\\qxdoors.dat", "QXDOORS.DAT found, removing...", "QXDOORS.DAT not found"},
    {2, "c:\\qx\\qxmain.dat", "QXMAIN.DAT found, removing...", "QXMAIN.DAT not found      "},
    {3, "c:\\qx\\QXMESS.DAT", "QXMESS.DAT found, removing...", "QXMESS.DAT not found"},
    {4, "c:\\qx\\QXFILE.DAT", "QXFILE.DAT found, removing...", "QXFILE.DAT not found"},
    {5, "c:\\qx\\work\\qxwhoson.dat", "QXWHOSON.DAT found, removing...", "QXWHOSON.DAT not found"},
    {6, "c:\\qx\\door.sys", "DOOR.SYS found, removing...", "DOOR.SYS not found"},
}};

inline constexpr Stage CALLER_LOG_MERGE{7, MERGE_ROW, "callers.tmp found, appending to callers.log",
                                        false, "Callers.Tmp not found"};

}  // namespace vantrel
