// A board's drive in a real temporary directory for whole runs during which the test, playing the
// board in the run's own process, changes callers.tmp or callers.log: whether each run merged and
// the failure reasons it told, with or without the overlapping host layer.
#pragma once

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/cleanup.h"
#include "doubles/call_log_file_system.h"
#include "doubles/faulty_file_system.h"
#include "doubles/recording_console.h"
#include "files/overlap/overlapping_file_system.h"
#include "platform/files/posix_file_system.h"
#include "platform/process/thread_name.h"
#include "support/temp_dir.h"

namespace vantrel::test::racing_board {

using Call = FaultyFileSystem::Call;
using Lines = std::vector<std::string>;

inline const std::string TMP = "qx/CALLERS.TMP";
inline const std::string LOG = "qx/work/CALLERS.LOG";
inline const std::string TRAILER = std::string(34, '*') +
                                   "\r\nCallers.tmp found, appended above\r\n" +
                                   std::string(34, '*') + "\r\n" + std::string(60, '_') + "\r\n";

class RecordingStandardError final : public StandardError {
 public:
  Lines lines;
  void writeLine(std::string_view line) override { lines.emplace_back(line); }
};

// A drive with the board's directories and none of the stale files: from row 7 on, all is the
// merge's. `overlapping`: through the overlapping host layer, as the program runs.
// The test itself plays the board, in the run's own process: on a drive without leases, so
// that its appends never wait for the run.
struct Board {
  explicit Board(bool overlapping = false)
      : drive(overlapping ? static_cast<HostFileSystem&>(layer) : host) {
    dir.makeDirectory("qx/work");
    host.withoutLeases();
  }

  // Whether a run reported the merge done, and the failure reasons it told.
  struct Run {
    bool merged = false;
    Lines errors;
  };
  Run run() {
    test::RecordingConsole console;
    RecordingStandardError errors;
    FailureReasonWriter reasons(errors);
    CleanupRun(console, drive, files, reasons).run();
    const auto& calls = console.calls;
    const bool merged =
        std::find(calls.begin(), calls.end(),
                  "print callers.tmp found, appending to callers.log") != calls.end();
    return {merged, errors.lines};
  }
  void append(const std::string& file, const std::string& bytes) const {
    std::ofstream(dir / file, std::ios::binary | std::ios::app) << bytes;
  }

  TempDir dir;
  PosixFileSystem disk{dir.path().string()};
  test::CallLogFileSystem logged{disk};
  FaultyFileSystem host{logged};
  // Rings of a few blocks, which the list fills as it is read again for what is put back.
  OverlappingFileSystem layer{host, 4, nameThisThread};
  DosDrive drive;
  TextFiles files{drive};
};

}  // namespace vantrel::test::racing_board
