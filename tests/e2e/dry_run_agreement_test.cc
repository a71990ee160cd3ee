// Random drives, each run under four accounts: what the dry run tells of each stage is what the
// run then does on an identical copy of the drive, and the dry run changes nothing on the drive,
// not even a time stamp. VANTREL_DRIVE_SEED=17 (or 17,40) runs those drives only and tells
// every disagreement in full.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dry_run_agreement_disagreements.h"
#include "dry_run_agreement_facts.h"
#include "dry_run_agreement_runs.h"
#include "support/random_drive.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using namespace test::dry_run_agreement;
using test::DriveAccount;

constexpr std::uint64_t DRIVES = 300;  // seeds 1 to 300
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
