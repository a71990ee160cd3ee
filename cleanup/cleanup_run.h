// The cleanup run: the program's whole control flow.
#pragma once

#include <cstdint>
#include <optional>

#include "cleanup/stage.h"
#include "cleanup/stage_listener.h"
#include "common/run_error.h"
#include "console/console_operations.h"
#include "files/files.h"

namespace vantrel {

class CleanupRun {
 public:
  // `listener` is told how each stage's work ended (the run's failure reasons).
  CleanupRun(Console& console, DosDrive& drive, TextFiles& files,
             StageListener& listener = quietListener_);

  // Clears the screen, shows the banner, runs the seven stages and closes every channel.
  // A failure no stage takes (before stage 1, or inside a failure report) is raised.
  void run();

  // How far stage 7 got: the items it wrote to the log, whether it closed the log with its
  // trailer, and, once the list was read, why it was not held alone (0 when it was).
  struct MergeProgress {
    std::uint64_t items = 0;
    bool logComplete = false;
    bool listOpened = false;
    int notHeld = 0;
  };
  const MergeProgress& mergeProgress() const { return merge_; }

 private:
  void showBanner();
  void staleFileStage(const StaleFileEntry& entry);
  void callerLogMerge();
  void endOfRun();

  // Arms the stage's handler, does the work and the success report; a RunError on the way
  // runs the stage's failure report instead, and the run goes on after the stage.
  template <typename Work>
  void runStage(const Stage& stage, Work&& work) {
    arm(stage);
    try {
      work();
      listener_.stageSucceeded(stage);
      successReport(stage);
    } catch (const RunError& error) {
      trap(error);
    }
  }
  void arm(const Stage& stage) { armedStage_ = stage; }
  // Delivers a failure to the armed handler; untrapped failures are raised again.
  void trap(const RunError& error);
  void successReport(const Stage& stage);
  void failureReport(const Stage& stage);

  Console& console_;
  DosDrive& drive_;
  TextFiles& files_;
  StageListener& listener_;
  static inline QuietListener quietListener_;
  // The failure state of the run.
  std::optional<Stage> armedStage_;  // never disarmed once armed
  bool handlingFailure_ = false;
  MergeProgress merge_;
};

}  // namespace vantrel
