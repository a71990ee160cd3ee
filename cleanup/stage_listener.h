// What the run tells besides its screen: the outcome of each stage's work.
#pragma once

#include <string>

#include "cleanup/stage.h"
#include "common/run_error.h"
#include "console/console_host.h"

namespace vantrel {

// Told how each stage's work ended, as the run goes.
class StageListener {
 public:
  virtual ~StageListener() = default;
  // The stage's work was done; its success report follows.
  virtual void stageSucceeded(const Stage& stage) { static_cast<void>(stage); }
  // A failure was trapped by the stage's handler; its failure report follows. Stage 7's handler
  // also takes a failure of the end of the run, after its success.
  virtual void stageFailed(const Stage& stage, const RunError& error) = 0;
};

// Tells nothing.
class QuietListener final : public StageListener {
 public:
  void stageFailed(const Stage&, const RunError&) override {}
};

// True when `error` has a reason, and it is not the file simply missing from its directory.
bool isWorthTelling(const RunError& error);

// The line that tells `error`'s reason, without its line end:
// "vantrel: c:\qx\work\callers.log (qx/work/CALLERS.LOG): Permission denied (error 75)".
std::string failureReasonLine(const RunError& error);
// The same without "vantrel: ".
std::string failureReasonText(const RunError& error);
// "c:\qx\work\callers.log (qx/work/CALLERS.LOG)"; the DOS path alone without a host path.
std::string namedFile(std::string_view dosPath, std::string_view hostPath);

// The run's listener: one line on standard error for each failure worth telling.
class FailureReasonWriter final : public StageListener {
 public:
  explicit FailureReasonWriter(StandardError& errors) : errors_(errors) {}
  void stageFailed(const Stage& stage, const RunError& error) override;

 private:
  StandardError& errors_;
};

}  // namespace vantrel
