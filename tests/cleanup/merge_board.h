// Whole runs over a board's drive in a real temporary directory, watched from row 7 on: the
// reports of a merge done and not done, and the trailer the merge appends.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cleanup/cleanup.h"
#include "doubles/faulty_file_system.h"
#include "doubles/recording_console.h"
#include "platform/files/posix_file_system.h"
#include "support/temp_dir.h"

namespace vantrel::test::merge_board {

using Calls = std::vector<std::string>;
using Call = FaultyFileSystem::Call;

inline const std::string TMP = "qx/CALLERS.TMP";
inline const std::string LOG = "qx/work/CALLERS.LOG";
inline const std::string TRAILER = std::string(34, '*') +
                                   "\r\nCallers.tmp found, appended above\r\n" +
                                   std::string(34, '*') + "\r\n" + std::string(60, '_') + "\r\n";

inline const Calls MERGED = {"locate 7,1", "color 4,0",
                             "print callers.tmp found, appending to callers.log", "color 15,0",
                             "beep"};
inline const Calls NOT_MERGED = {"locate 7,1", "color 2,0", "print Callers.Tmp not found",
                                 "color 15,0", "sleep 1"};

inline Calls times(int count, const Calls& calls) {
  Calls all;
  for (int i = 0; i < count; ++i) all.insert(all.end(), calls.begin(), calls.end());
  return all;
}

// A drive with the board's directories and none of the stale files, so stages 1 to 6 fail
// quietly and everything from row 7 on is the merge and the end of the run.
struct Board {
  Board() { dir.makeDirectory("qx/work"); }

  // One whole run; gives what it did from the first report on row 7 on.
  Calls run() {
    console.calls.clear();
    CleanupRun(console, drive, files).run();
    for (std::size_t i = 0; i < console.calls.size(); ++i) {
      if (console.calls[i] == "locate 7,1")
        return Calls(console.calls.begin() + static_cast<std::ptrdiff_t>(i), console.calls.end());
    }
    return {};
  }

  TempDir dir;
  PosixFileSystem disk{dir.path().string()};
  FaultyFileSystem host{disk};
  DosDrive drive{host};
  TextFiles files{drive};
  RecordingConsole console;
};

}  // namespace vantrel::test::merge_board
