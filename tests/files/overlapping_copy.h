// The merge's copy of a caller list to the caller log through text file channels, item by item
// with the trailer, over a host stack with or without the overlapping layer: what the copy did,
// the log it left and every call the host saw.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/run_error.h"
#include "doubles/call_log_file_system.h"
#include "doubles/faulty_file_system.h"
#include "files/channels/text_files.h"
#include "files/dos/dos_drive.h"
#include "files/overlap/overlapping_file_system.h"
#include "overlapping_layer.h"
#include "platform/files/posix_file_system.h"
#include "support/caller_list.h"
#include "support/temp_dir.h"

namespace vantrel::test::overlapping {

inline constexpr const char* LIST_PATH = "c:\\qx\\callers.tmp";
inline constexpr const char* LOG_PATH = "c:\\qx\\work\\callers.log";
inline constexpr const char* LIST_HOST = "qx/CALLERS.TMP";
inline constexpr const char* LOG_HOST = "qx/work/CALLERS.LOG";

// What the merge's copy did: the error that stopped it (0: none) and the step it came from, and
// the log afterwards, once every channel is closed.
struct CopyEnd {
  int error = 0;
  std::string step;
  std::size_t itemsWritten = 0;
  // Failures raised by closing every channel afterwards, as the end of a run does.
  int closeFailures = 0;
  std::string log;

  bool operator==(const CopyEnd&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const CopyEnd& end) {
    return out << "error " << end.error << " at " << end.step << " after " << end.itemsWritten
               << " items, " << end.closeFailures << " failures closing, log of " << end.log.size()
               << " bytes";
  }
};

// The drive's files, a host stack over them (with or without the overlapping layer) and the
// merge's copy through text file channels.
class Drive {
 public:
  Drive(const std::string& list, const std::optional<std::string>& log) {
    root_.write(LIST_HOST, list);
    root_.makeDirectory("qx/work");
    if (log) root_.write(LOG_HOST, *log);
  }

  // Copies the list to the log item by item with the trailer, as the merge does, stopping at the
  // first failure; then closes every channel, as the end of the run does.
  CopyEnd copy(bool overlapping, const std::function<void(FaultyFileSystem&)>& arm = {},
               std::size_t slots = SLOTS) {
    PosixFileSystem real(root_.path().string());
    CallLogFileSystem log(real);
    FaultyFileSystem faulty(log);
    if (arm) arm(faulty);
    std::optional<OverlappingFileSystem> layer;
    if (overlapping) layer.emplace(faulty, slots);
    HostFileSystem& host = overlapping ? static_cast<HostFileSystem&>(*layer) : faulty;
    DosDrive drive(host);
    CopyEnd end;
    {
      TextFiles files(drive);
      std::string step = "open";
      try {
        files.openForAppend(LOG_PATH, 2);
        files.openForInput(LIST_PATH, 1);
        ItemText item;
        for (;;) {
          step = "isAtEnd " + std::to_string(end.itemsWritten);
          if (files.isAtEnd(1)) break;
          step = "readItem " + std::to_string(end.itemsWritten);
          files.readItem(1, item);
          step = "writeLine " + std::to_string(end.itemsWritten);
          files.writeLine(2, item.view());
          ++end.itemsWritten;
        }
        step = "close list";
        files.closeChannel(1);
        step = "trailer";
        for (const char* line : {"***", "appended", "***", "___"}) files.writeLine(2, line);
        step = "close log";
        files.closeChannel(2);
      } catch (const RunError& error) {
        end.error = error.number();
        end.step = step;
      }
      for (int tries = 0; tries < 3; ++tries) {
        try {
          files.closeAll();
          break;
        } catch (const RunError&) {
          ++end.closeFailures;
        }
      }
    }
    calls_ = log.calls();
    requests_ = log.requests();
    otherThreads_ = log.threadsBesides(std::this_thread::get_id()).size();
    end.log = root_.exists(LOG_HOST) ? root_.read(LOG_HOST) : "(none)";
    // The next copy starts from the same log.
    return end;
  }

  // The calls of the last copy, by file.
  const std::map<std::string, std::vector<CallLogFileSystem::FileCall>>& calls() const {
    return calls_;
  }
  // The requests the channels made in the last copy.
  const std::vector<CallLogFileSystem::FileRequest>& requests() const { return requests_; }
  std::size_t otherThreads() const { return otherThreads_; }
  void restoreLog(const std::optional<std::string>& log) {
    if (log) {
      root_.write(LOG_HOST, *log);
    } else {
      std::filesystem::remove(root_ / LOG_HOST);
    }
  }

 private:
  TempDir root_;
  std::map<std::string, std::vector<CallLogFileSystem::FileCall>> calls_;
  std::vector<CallLogFileSystem::FileRequest> requests_;
  std::size_t otherThreads_ = 0;
};

inline std::string realisticList(std::size_t bytes) {
  return CallerListGenerator(3).lines(bytes);
}

inline const std::string OLD_LOG = "old caller\r\n";

}  // namespace vantrel::test::overlapping
