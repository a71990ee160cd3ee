// Random drives, each run under four accounts: what the dry run tells of each stage is what the
// run then does on an identical copy of the drive, and the dry run changes nothing on the drive,
// not even a time stamp. VANTREL_DRIVE_SEED=17 (or 17,40) runs those drives only and tells
// every disagreement in full.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "faults/child_process.h"
#include "support/drive_snapshot.h"
#include "support/dry_run_plan.h"
#include "support/random_drive.h"
#include "support/random_drive_build.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test::DriveAccount;
using test::RandomDrive;

constexpr std::uint64_t DRIVES = 300;  // seeds 1 to 300
// Each run pauses about a second after most of its reports, so they are run side by side.
constexpr std::size_t RUNS_AT_ONCE = 50;
// A guard against a run that hangs, far beyond the few seconds of its pauses.
constexpr std::chrono::seconds RUN_GUARD{120};
// Disagreements of one kind told in full; every one is listed by its seed.
constexpr std::size_t TOLD_IN_FULL = 3;

std::vector<std::uint64_t> driveSeeds() {
  std::vector<std::uint64_t> seeds;
  if (const char* chosen = std::getenv("VANTREL_DRIVE_SEED")) {
    std::istringstream list(chosen);
    for (std::string seed; std::getline(list, seed, ',');) seeds.push_back(std::stoull(seed));
    return seeds;
  }
  for (std::uint64_t seed = 1; seed <= DRIVES; ++seed) seeds.push_back(seed);
  return seeds;
}

using Length = std::optional<std::uint64_t>;  // nullopt: no file

// A name of the log and the length it leads to.
struct LogName {
  bool link = false;
  Length length;

  bool operator==(const LogName&) const = default;
  // Nothing was written through it or created under it. A link whose file has gone since (a
  // stage deleted it, which that stage's own check judges) counts as untouched too.
  bool untouchedSince(const LogName& before) const {
    return *this == before || (before.link && link && !length);
  }
  std::string text() const {
    return length ? std::to_string(*length) + " bytes" : link ? "a link to no file" : "no log";
  }
};

// What the stages' work shows on a drive: whether each stale file's name and the list's name
// are there, and the log's length, through links.
struct DriveFacts {
  std::array<bool, 6> stale{};
  bool list = false;
  LogName log;                              // at the path the dry run names for it
  std::map<std::string, LogName> logNames;  // each name in qx/work that is callers.log in any case

  std::string logText() const {
    std::string text;
    for (const auto& [name, each] : logNames)
      text += (text.empty() ? "" : ", ") + name + " " + each.text();
    return text.empty() ? "no log" : text;
  }
};

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool isThere(const fs::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

LogName logAt(const fs::path& path) {
  LogName log;
  struct stat info {};
  log.link = lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
    log.length = static_cast<std::uint64_t>(info.st_size);
  return log;
}

DriveFacts factsOf(const fs::path& drive, const RandomDrive& drawn, const std::string& logPath) {
  DriveFacts facts;
  for (std::size_t stage = 0; stage < facts.stale.size(); ++stage)
    facts.stale[stage] = isThere(drive / drawn.staleFiles[stage].path);
  facts.list = isThere(drive / drawn.list.path);
  if (!logPath.empty()) facts.log = logAt(drive / logPath);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(drive / "qx/work", error)) {
    const std::string name = entry.path().filename().string();
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    if (lower == "callers.log") facts.logNames[name] = logAt(entry.path());
  }
  return facts;
}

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

std::vector<std::string> commandAs(const DriveAccount& account, const char* argument) {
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
AgreementCase prepare(std::uint64_t seed, const fs::path& base, const DriveAccount& account) {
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
void runAll(std::vector<AgreementCase>& cases, const DriveAccount& account) {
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

struct Disagreement {
  std::string kind;
  std::string detail;
};

std::string deletedOrKept(bool deleted) {
  return deleted ? "deleted" : "kept";
}

std::string lengthText(Length length) {
  return length ? std::to_string(*length) + " bytes" : "no log";
}

bool untouchedSince(const std::map<std::string, LogName>& after,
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
std::optional<Disagreement> logDisagreement(const AgreementCase& agreement) {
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

std::vector<Disagreement> disagreements(const AgreementCase& agreement) {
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
std::string toldInFull(const AgreementCase& agreement, const DriveAccount& account,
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

// Whether every account may search each directory down to `path`.
bool searchableByAll(const fs::path& path) {
  for (fs::path at = path; !at.empty(); at = at.parent_path()) {
    struct stat info {};
    if (stat(at.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
    if (at == at.root_path()) break;
  }
  return true;
}

class DryRunAgreementTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DryRunAgreementTest, WhatTheDryRunTellsIsWhatTheRunDoes) {
  const DriveAccount& account = test::driveAccounts()[GetParam()];
  if (geteuid() != 0) GTEST_SKIP() << "needs root to lay out owners and run as other accounts";
  if (!account.identity.empty() && std::system("command -v setpriv > /dev/null") != 0)
    GTEST_SKIP() << "no setpriv";
  test::TempDir base;
  // The accounts reach their drives through it.
  ASSERT_EQ(chmod(base.path().c_str(), 0711), 0);
  if (!searchableByAll(base.path()))
    GTEST_SKIP() << "other accounts cannot reach " << base.path() << " (set TMPDIR)";

  const bool chosen = std::getenv("VANTREL_DRIVE_SEED") != nullptr;
  std::vector<AgreementCase> cases;
  for (const std::uint64_t seed : driveSeeds())
    cases.push_back(prepare(seed, base.path(), account));
  runAll(cases, account);

  std::map<std::string, std::vector<std::uint64_t>> seedsByKind;
  std::size_t disagreeing = 0;
  for (AgreementCase& agreement : cases) {
    agreement.after = factsOf(agreement.dir / "run/drive", agreement.drive, agreement.plan.logPath);
    const std::vector<Disagreement> found = disagreements(agreement);
    if (found.empty()) continue;
    ++disagreeing;
    bool tell = chosen;
    for (const Disagreement& disagreement : found) {
      std::vector<std::uint64_t>& seeds = seedsByKind[disagreement.kind];
      if (seeds.empty() || seeds.back() != agreement.drive.seed) {
        tell = tell || seeds.size() < TOLD_IN_FULL;
        seeds.push_back(agreement.drive.seed);
      }
    }
    if (tell) ADD_FAILURE() << toldInFull(agreement, account, found);
  }
  std::string summary;
  for (const auto& [kind, seeds] : seedsByKind) {
    summary += "  " + kind + ": " + std::to_string(seeds.size()) + " drives, seeds";
    for (const std::uint64_t seed : seeds) summary += " " + std::to_string(seed);
    summary += "\n";
  }
  EXPECT_EQ(disagreeing, 0u) << "of " << cases.size() << " drives as " << account.name
                             << ", the dry run and the run disagree on:\n"
                             << summary;
}

std::string accountName(const ::testing::TestParamInfo<std::size_t>& info) {
  const char* const names[] = {"AsRoot", "AsTheBoardsAccount", "AsAnAccountInItsGroup",
                               "AsAnotherAccount"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Accounts, DryRunAgreementTest,
                         ::testing::Range<std::size_t>(0, test::driveAccounts().size()),
                         accountName);

}  // namespace
}  // namespace vantrel
