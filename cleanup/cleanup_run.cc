#include "cleanup/cleanup_run.h"

namespace vantrel {

CleanupRun::CleanupRun(Console& console, DosDrive& drive, TextFiles& files, StageListener& listener)
    : console_(console), drive_(drive), files_(files), listener_(listener) {}

void CleanupRun::run() {
  console_.clearScreen();
  showBanner();
  for (const StaleFileEntry& entry : STALE_FILES) staleFileStage(entry);
  callerLogMerge();
  endOfRun();
}

void CleanupRun::showBanner() {
  console_.locate(BANNER_ROW, 1);
  console_.setColor(COLOR_BANNER, COLOR_BACKGROUND);
  console_.printLine(BANNER_TEXT);
}

void CleanupRun::staleFileStage(const StaleFileEntry& entry) {
  // Whether the file was there is learnt only from the deletion itself.
  runStage(entry.asStage(), [&] { deleteFile(drive_, files_, entry.path); });
}

void CleanupRun::trap(const RunError& error) {
  if (!armedStage_ || handlingFailure_) throw error;
  handlingFailure_ = true;
  listener_.stageFailed(*armedStage_, error);
  failureReport(*armedStage_);
  // The stage's resume point: the run goes on after it.
  handlingFailure_ = false;
}

void CleanupRun::successReport(const Stage& stage) {
  console_.locate(stage.row, 1);
  console_.setColor(COLOR_FOUND, COLOR_BACKGROUND);
  console_.printLine(stage.successMessage);
  console_.setColor(COLOR_NORMAL, COLOR_BACKGROUND);
  console_.beep();
  if (stage.pauseAfterSuccess) console_.sleepSeconds(PAUSE_SECONDS);
}

void CleanupRun::failureReport(const Stage& stage) {
  console_.locate(stage.row, 1);
  console_.setColor(COLOR_NOT_FOUND, COLOR_BACKGROUND);
  console_.printLine(stage.failureMessage);
  console_.setColor(COLOR_NORMAL, COLOR_BACKGROUND);
  console_.sleepSeconds(PAUSE_SECONDS);
}

void CleanupRun::endOfRun() {
  // The last stage's handler is still armed here: a channel that fails to close runs its
  // failure report and the end begins again. A failed close frees its channel, so this ends.
  for (;;) {
    try {
      files_.closeAll();
      return;
    } catch (const RunError& error) {
      trap(error);
    }
  }
}

}  // namespace vantrel
