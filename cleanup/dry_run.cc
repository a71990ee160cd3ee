/*
 * Rehearses the whole cleanup and words the result as one line per stage. The ordinary CleanupRun
 * works over a DryRunFileSystem and a quiet console, while DryRunReport listens and keeps each
 * stage's outcome. The effects recorded by the file system are collected in two steps: after each
 * stale-file stage for that stage, and once the run has ended for the merge. The lines are
 * therefore built only after run() has returned.
 */
#include "cleanup/dry_run.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "cleanup/cleanup_run.h"
#include "console/quiet_console.h"
#include "files/channels/list_handover.h"
#include "files/dry_run/dry_run_file_system.h"

namespace vantrel {
namespace {

struct Succeeded {};
using Outcome = std::variant<std::monostate, Succeeded, RunError>;

std::string count(std::uint64_t number, std::string_view unit) {
  return std::to_string(number) + " " + std::string(unit) + (number == 1 ? "" : "s");
}

// Where the run would start writing the log.
std::string placeIn(const DryRunFile& log) {
  if (log.created) return ", which would be created";
  if (!log.firstWrite) return "";
  // With a size of 500, a first write at 499 is told as the marker at offset 499 (of 500 bytes),
  // and a first write at 500 as the log's end.
  if (*log.firstWrite < log.size) {
    return " at the end-of-file marker at offset " + std::to_string(*log.firstWrite) + " (of " +
           count(log.size, "byte") + ")";
  }
  return " at its end, offset " + std::to_string(*log.firstWrite);
}

// Collects how each stage ended, and the files the stale-file stages would remove.
class DryRunReport final : public StageListener {
 public:
  explicit DryRunReport(DryRunFileSystem& host) : host_(host) {}

  void stageSucceeded(const Stage& stage) override { record(stage, Succeeded{}); }
  void stageFailed(const Stage& stage, const RunError& error) override { record(stage, error); }

  // Call once, after the run: the effects the host still holds are taken here and go to the merge
  // line.
  std::vector<std::string> lines(const CleanupRun::MergeProgress& merge) {
    std::vector<std::string> result;
    for (const StaleFileEntry& entry : STALE_FILES) result.push_back(staleFileLine(entry));
    result.push_back(mergeLine(merge, host_.takeEffects()));
    return result;
  }

 private:
  // A later report for the same stage replaces the earlier one. Stage 7 can succeed and then fail
  // while the channels are being closed, and its line must then tell the failure.
  void record(const Stage& stage, Outcome outcome) {
    const auto index = static_cast<std::size_t>(stage.number - 1);
    outcomes_[index] = std::move(outcome);
    // What stages 1 to 6 would remove is theirs; the merge's effects are read at the end of the
    // run, which may still write to the log.
    if (stage.number <= static_cast<int>(STALE_FILES.size())) {
      // A stage that removed nothing leaves its slot empty, and namedFile then gives the DOS path
      // alone.
      for (std::string& path : host_.takeEffects().removed) removed_[index] = std::move(path);
    }
  }

  std::string staleFileLine(const StaleFileEntry& entry) const {
    const auto index = static_cast<std::size_t>(entry.stage - 1);
    const std::string head = "stage " + std::to_string(entry.stage) + ": ";
    if (const auto* error = std::get_if<RunError>(&outcomes_[index])) {
      const FailureReason* reason = error->reason();
      const std::string file = namedFile(entry.path, reason ? reason->hostPath : "");
      if (reason != nullptr && reason->fileMissing)
        return head + file + ": missing, nothing to delete";
      return head + file + ": would not be deleted: " + (reason ? reason->text : error->message()) +
             " (error " + std::to_string(error->number()) + ")";
    }
    return head + namedFile(entry.path, removed_[index]) + ": would be deleted";
  }

  std::string mergeLine(const CleanupRun::MergeProgress& merge, const DryRunEffects& done) const {
    // The log is opened first, then the list.
    const DryRunFile* log = done.files.empty() ? nullptr : &done.files[0];
    const DryRunFile* list = done.files.size() < 2 ? nullptr : &done.files[1];
    const RunError* error = std::get_if<RunError>(&outcomes_.back());
    const FailureReason* reason = error ? error->reason() : nullptr;
    // A reason about the list supplies its host path when the effects hold none, and keeps the
    // list's name from appearing twice in the line.
    const bool aboutList = reason != nullptr && reason->dosPath == CALLERS_TMP_PATH;
    std::string listHost = list ? list->hostPath : "";
    if (listHost.empty() && aboutList) listHost = reason->hostPath;
    const std::string head = "stage 7: " + namedFile(CALLERS_TMP_PATH, listHost);
    // Without a log entry the line rests on stage 7 having failed: error is dereferenced here
    // without a test.
    if (log == nullptr) {
      return head + ": would not be read: the log fails first: " + failureReasonText(*error);
    }
    const std::string logName = namedFile(CALLERS_LOG_PATH, log->hostPath);
    const std::string appended =
        count(merge.items, "item") + ", " + count(log->bytesWritten, "byte");
    // Why the run would stop, without the list's name again when it is about the list.
    std::string why;
    if (error != nullptr) {
      why = aboutList ? reason->text + " (error " + std::to_string(error->number()) + ")"
                      : failureReasonText(*error);
    }
    // Read without being held alone: the run cannot see another process at it.
    const std::string unheld =
        list != nullptr && merge.notHeld != 0 ? "; " + unheldReason(merge.notHeld) : "";
    if (error == nullptr) {
      const std::string then = list != nullptr && list->emptied
                                   ? "then the list would be emptied, not deleted, for another "
                                     "process that waits to open it"
                                   : "then the list would be deleted";
      return head + ": would be appended to " + logName + placeIn(*log) + ": " + appended +
             " with the trailer; " + then + unheld;
    }
    // A list opened but refused (another process has it) was never read.
    if (list == nullptr || !merge.listOpened) {
      const std::string untouched = "nothing would be appended to " + logName +
                                    (log->created ? ", which would be created empty" : "");
      if (reason != nullptr && reason->fileMissing) return head + ": missing; " + untouched;
      return head + ": would not be read: " + why + "; " + untouched;
    }
    // From here on the list was opened and something failed later. The tests run from a complete
    // log to an untouched one to a partial one; only with the untouched log can the next run
    // append the list without repeating anything.
    if (merge.logComplete) {
      return head + ": would be appended to " + logName + placeIn(*log) + ": " + appended +
             " with the trailer; but not deleted: " + why +
             ", so the next run would append it again" + unheld;
    }
    if (log->bytesWritten == 0) {
      return head + ": nothing would be appended to " + logName + ": the run would stop at " + why +
             "; the list would stay for the next run";
    }
    return head + ": " + appended + " would be appended to " + logName + placeIn(*log) +
           ", without the trailer, then the run would stop at " + why +
           "; the list would stay, and the next run would append it again";
  }

  DryRunFileSystem& host_;
  // Indexed by stage number minus one: stage 1 is slot 0, and the merge is the last slot, read
  // through back().
  std::array<Outcome, STALE_FILES.size() + 1> outcomes_;
  // Has no slot for the merge, which is why record checks the stage number before it writes here.
  std::array<std::string, STALE_FILES.size()> removed_;
};

}  // namespace

std::vector<std::string> dryRun(HostFileSystem& real, HostPermissions& permissions) {
  DryRunFileSystem host(real, permissions);
  DosDrive drive(host);
  drive.walkOnce();  // it changes no directory, and the run holds the board's
  TextFiles files(drive);
  QuietConsole console;
  DryRunReport report(host);
  CleanupRun run(console, drive, files, report);
  // A failure that no stage takes leaves through here, and then no line is given. Otherwise the
  // channels have been closed by the time this returns, so lines finds the merge's effects
  // complete.
  run.run();
  return report.lines(run.mergeProgress());
}

}  // namespace vantrel
