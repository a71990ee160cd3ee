// The runs of a random drive under one account: both copies of the drive built, the dry run made
// on the first and read, then the real runs on the second, side by side, each headless and
// guarded against a hang.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dry_run_agreement_facts.h"
#include "faults/child_process.h"
#include "support/drive_snapshot.h"
#include "support/dry_run_plan.h"
#include "support/random_drive.h"
#include "support/random_drive_build.h"
#include "support/random_drive_draw.h"

namespace vantrel::test::dry_run_agreement {

// Each run pauses about a second after most of its reports, so they are run side by side.
inline constexpr std::size_t RUNS_AT_ONCE = 50;
// A guard against a run that hangs, far beyond the few seconds of its pauses.
inline constexpr std::chrono::seconds RUN_GUARD{120};

struct AgreementCase {
  RandomDrive drive;
  fs::path dir;  // holds dry/drive and run/drive, each run's output beside its drive
  bool attributesKept = true;
  test::ChildEnd dryRunEnd;
  std::string dryRunChanges;  // what changed on the drive during the dry run
  DriveFacts before;
  DriveFacts after;
  test::DryRunPlan plan;
  std::optional<test::ChildEnd> runEnd;  // nullopt: stopped by the guard
};

inline std::vector<std::string> commandAs(const DriveAccount& account, const char* argument) {
  std::vector<std::string> command;
  if (!account.identity.empty()) {
    command.push_back("setpriv");
    command.insert(command.end(), account.identity.begin(), account.identity.end());
  }
  command.push_back(VANTREL_BINARY);
  if (argument != nullptr) command.push_back(argument);
  return command;
}

// Builds both copies of the drive and makes the dry run on the first.
inline AgreementCase prepare(std::uint64_t seed, const fs::path& base,
                             const DriveAccount& account) {
  AgreementCase agreement;
  agreement.drive = test::drawDrive(seed);
  agreement.dir = base / ("seed-" + std::to_string(seed));
  fs::create_directories(agreement.dir / "dry");
  fs::create_directories(agreement.dir / "run");
  agreement.attributesKept = test::buildDrive(agreement.drive, agreement.dir / "dry/drive");
  test::buildDrive(agreement.drive, agreement.dir / "run/drive");
  const test::DriveSnapshot before = test::snapshotDrive(agreement.dir / "dry/drive");
  agreement.dryRunEnd = test::waitForChild(test::spawnHeadless(
      commandAs(account, "--dry-run"), agreement.dir / "dry/drive", agreement.dir / "dry/out"));
  agreement.dryRunChanges =
      test::snapshotChanges(before, test::snapshotDrive(agreement.dir / "dry/drive"));
  agreement.plan = test::readDryRun(readAll(agreement.dir / "dry/out"));
  agreement.before = factsOf(agreement.dir / "run/drive", agreement.drive, agreement.plan.logPath);
  return agreement;
}

// Makes the real runs, RUNS_AT_ONCE at a time, headless (standard input /dev/null, output to a
// file); a run still going after RUN_GUARD is killed.
inline void runAll(std::vector<AgreementCase>& cases, const DriveAccount& account) {
  struct Running {
    pid_t pid;
    std::size_t index;
    std::chrono::steady_clock::time_point started;
  };
  std::vector<Running> running;
  std::size_t next = 0;
  while (next < cases.size() || !running.empty()) {
    while (next < cases.size() && running.size() < RUNS_AT_ONCE) {
      const fs::path& dir = cases[next].dir;
      running.push_back(
          {test::spawnHeadless(commandAs(account, nullptr), dir / "run/drive", dir / "run/out"),
           next, std::chrono::steady_clock::now()});
      ++next;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::erase_if(running, [&](const Running& run) {
      test::ChildEnd end;
      if (test::childEnded(run.pid, end)) {
        cases[run.index].runEnd = end;
        return true;
      }
      if (std::chrono::steady_clock::now() - run.started < RUN_GUARD) return false;
      kill(run.pid, SIGKILL);
      test::waitForChild(run.pid);
      return true;
    });
  }
}

}  // namespace vantrel::test::dry_run_agreement
