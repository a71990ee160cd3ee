// The fixed constants of the cleanup run: there are no settings.
#pragma once

#include <string_view>

namespace vantrel {

inline constexpr std::string_view VERSION = "1.7";
inline constexpr std::string_view BANNER_TEXT = "Vantrel v1.7 (c) 2026 The Vantrel team";
inline constexpr int BANNER_ROW = 9;
inline constexpr int COLOR_BANNER = 8;      // dark grey
inline constexpr int COLOR_FOUND = 4;       // red: the stage's work was done
inline constexpr int COLOR_NOT_FOUND = 2;   // green: it was not
inline constexpr int COLOR_NORMAL = 15;     // bright white, set after every report
inline constexpr int COLOR_BACKGROUND = 0;  // black
inline constexpr int PAUSE_SECONDS = 1;

// The board's directories: whoever owns them owns the drive.
inline constexpr std::string_view QX_DIRECTORY_PATH = "c:\\qx";
inline constexpr std::string_view QX_WORK_DIRECTORY_PATH = "c:\\qx\\work";

// The caller-log merge.
inline constexpr std::string_view CALLERS_LOG_PATH = "c:\\qx\\work\\callers.log";
inline constexpr std::string_view CALLERS_TMP_PATH = "c:\\qx\\callers.tmp";
inline constexpr int LOG_CHANNEL = 2;
inline constexpr int INPUT_CHANNEL = 1;
inline constexpr int MERGE_ROW = 7;
inline constexpr std::string_view LOG_TRAILER[] = {
    "**********************************",
    "Callers.tmp found, appended above",
    "**********************************",
    "____________________________________________________________",
};

// How long a run waits for another run on the drive by default (-w, --wait), and its exit
// status when it gave up: EX_TEMPFAIL, try again later.
inline constexpr unsigned DEFAULT_WAIT_SECONDS = 600;
inline constexpr int EXIT_GAVE_UP = 75;

// Where an untrapped failure says it struck.
inline constexpr std::string_view MODULE_NAME = "VANTREL";

}  // namespace vantrel
