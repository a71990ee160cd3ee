// Where a run did not do what its dry run told: the exit statuses, a change the dry run made, each
// stale file and the list deleted or kept, and the log's length; and the whole story of a drive
// that disagrees, told to repeat it by its seed.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dry_run_agreement_facts.h"
#include "dry_run_agreement_runs.h"
#include "support/dry_run_plan.h"
#include "support/random_drive.h"
#include "support/random_drive_description.h"
#include "support/visible_bytes.h"

namespace vantrel::test::dry_run_agreement {

struct Disagreement {
  std::string kind;
  std::string detail;
};

inline std::string deletedOrKept(bool deleted) {
  return deleted ? "deleted" : "kept";
}

inline std::string lengthText(Length length) {
  return length ? std::to_string(*length) + " bytes" : "no log";
}

inline bool untouchedSince(const std::map<std::string, LogName>& after,
                           const std::map<std::string, LogName>& before) {
  if (after.size() != before.size()) return false;
  for (const auto& [name, log] : after) {
    const auto found = before.find(name);
    if (found == before.end() || !log.untouchedSince(found->second)) return false;
  }
  return true;
}

// The log as the dry run tells it against the log after the run. Where the dry run names no
// host path for the log, no name of it may change.
inline std::optional<Disagreement> logDisagreement(const AgreementCase& agreement) {
  const test::DryRunPlan& plan = agreement.plan;
  const DriveFacts& before = agreement.before;
  const DriveFacts& after = agreement.after;
  if (!plan.log) return std::nullopt;
  const std::string kind = "stage 7 log length";
  if (plan.logPath.empty()) {
    if (untouchedSince(after.logNames, before.logNames)) return std::nullopt;
    return Disagreement{kind, "the dry run: untouched; before " + before.logText() +
                                  "; after the run " + after.logText()};
  }
  const Length told = plan.logLengthAfter(before.log.length);
  if (told == after.log.length) return std::nullopt;
  if (told == before.log.length && after.log.untouchedSince(before.log)) return std::nullopt;
  return Disagreement{kind, plan.logPath + " before " + before.log.text() +
                                "; the dry run: " + lengthText(told) +
                                "; the run: " + after.log.text() + " (names before " +
                                before.logText() + "; after " + after.logText() + ")"};
}

inline std::vector<Disagreement> disagreements(const AgreementCase& agreement) {
  std::vector<Disagreement> found;
  if (!agreement.dryRunEnd.exitedWith(0))
    found.push_back({"exit status", "the dry run did not exit with 0"});
  if (!agreement.runEnd || !agreement.runEnd->exitedWith(0))
    found.push_back({"exit status", agreement.runEnd ? "the run did not exit with 0"
                                                     : "the run did not end: killed"});
  if (!agreement.dryRunChanges.empty())
    found.push_back({"the dry run changed the drive", agreement.dryRunChanges});
  const test::DryRunPlan& plan = agreement.plan;
  for (const std::string& line : plan.unread) found.push_back({"unreadable dry run", line});
  for (std::size_t stage = 0; stage < plan.staleDeleted.size(); ++stage) {
    const bool deleted = agreement.before.stale[stage] && !agreement.after.stale[stage];
    if (plan.staleDeleted[stage] && *plan.staleDeleted[stage] != deleted) {
      found.push_back({"stage " + std::to_string(stage + 1) + " file",
                       "the dry run: " + deletedOrKept(*plan.staleDeleted[stage]) +
                           "; the run: " + deletedOrKept(deleted)});
    }
  }
  const bool listDeleted = agreement.before.list && !agreement.after.list;
  if (plan.listDeleted && *plan.listDeleted != listDeleted) {
    found.push_back({"stage 7 list", "the dry run: " + deletedOrKept(*plan.listDeleted) +
                                         "; the run: " + deletedOrKept(listDeleted)});
  }
  if (const auto log = logDisagreement(agreement)) found.push_back(*log);
  return found;
}

// The whole story of one drive under one account: what differs, the drive, what each run said.
inline std::string toldInFull(const AgreementCase& agreement, const DriveAccount& account,
                              const std::vector<Disagreement>& found) {
  std::string text = "seed " + std::to_string(agreement.drive.seed) + ", as " + account.name +
                     " (uid " + std::to_string(account.uid) + "):\n";
  for (const Disagreement& disagreement : found)
    text += "  " + disagreement.kind + ": " + disagreement.detail + "\n";
  text += test::describeDrive(agreement.drive);
  if (!agreement.attributesKept) text += "  (this file system refused user.DOSATTRIB)\n";
  const fs::path& dir = agreement.dir;
  text += "dry run:\n" + readAll(dir / "dry/out");
  text += "dry run's standard error:\n" + readAll(dir / "dry/out.err");
  text += "run's standard output:\n" + test::visibleBytes(readAll(dir / "run/out")) + "\n";
  text += "run's standard error:\n" + readAll(dir / "run/out.err");
  text += "again: VANTREL_DRIVE_SEED=" + std::to_string(agreement.drive.seed) +
          " tests/tests_e2e --gtest_filter='*DryRunAgreement*' (in the build directory)\n";
  return text;
}

}  // namespace vantrel::test::dry_run_agreement
