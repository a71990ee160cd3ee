// What a run as root does on the drive before it becomes the board's account, traced by strace
// (-y names the directory behind each descriptor): it lists the drive's root and qx/ once each,
// for the names DOS takes, looks at each entry found once (the path walk's O_PATH open of its
// name and fstat of that descriptor) and holds qx/ and qx/work/ by those very descriptors. No
// file is opened, no byte read, no extended attribute read, no directory listed twice, no name
// or descriptor looked at twice. Needs root and strace; skipped elsewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/account_runs.h"
#include "support/traced_run.h"

namespace vantrel {
namespace {

using namespace test;

// The calls of `trace` made before the first uid change that touch `drive`: through a descriptor
// strace names as in it, a relative path (the drive is the working directory), or a path through
// /proc/self/fd. Empty when the uid never changed.
std::vector<std::string> driveCallsBeforeUidChange(const std::string& trace,
                                                   const std::string& drive, bool& changed) {
  std::vector<std::string> calls;
  changed = false;
  std::istringstream lines(trace);
  // strace names the working directory behind AT_FDCWD too: an absolute path leaves it.
  const std::regex fromWorkingDirectory(R"(AT_FDCWD<[^>]*>, "/)");
  const std::regex relative(R"(AT_FDCWD(<[^>]*>)?, "[^/])");
  for (std::string line; std::getline(lines, line);) {
    if (line.find("setresuid(") != std::string::npos) {
      changed = true;
      break;
    }
    const std::string named = std::regex_replace(line, fromWorkingDirectory, "AT_FDCWD, \"/");
    if (named.find("<" + drive) != std::string::npos ||
        named.find("\"/proc/self/fd/") != std::string::npos || std::regex_search(named, relative)) {
      calls.push_back(line);
    }
  }
  return calls;
}

// The name of the call on strace's line `line` ("12 openat(3</d>, ..." gives "openat").
std::string callName(const std::string& line) {
  const std::size_t open = line.find('(');
  const std::size_t space = line.rfind(' ', open);
  return line.substr(space + 1, open - space - 1);
}

// What `line` looks at, an entry by its name ("name /d/qx": openat or newfstatat of "qx" in a
// descriptor of /d) or by a descriptor ("descriptor /d/qx": fstat, or newfstatat of ""), by the
// paths strace names; empty for any other call (a listing's open of ".", a close).
std::string lookedAt(const std::string& line) {
  static const std::regex byName(R"re(^\S+\s+(?:openat|newfstatat)\([^<,]*<([^>]*)>, "([^"]*)")re");
  static const std::regex byDescriptor(
      R"re(^\S+\s+(?:fstat|newfstatat)\([^<,]*<([^>]*)>(, "")?)re");
  std::smatch found;
  if (std::regex_search(line, found, byName) && found[2] != "" && found[2] != ".") {
    return "name " + found[1].str() + "/" + found[2].str();
  }
  if (std::regex_search(line, found, byDescriptor) &&
      (callName(line) == "fstat" || found[2].matched)) {
    return "descriptor " + found[1].str();
  }
  return {};
}

// Whether `line` is a call allowed on the drive before the uid change.
bool allowed(const std::string& line) {
  const std::string name = callName(line);
  if (name == "close" || name == "newfstatat" || name == "fstat" || name == "statx" ||
      name == "getdents64") {
    return true;
  }
  if (name != "openat") return false;
  // A path held (O_PATH), or a directory opened to be listed.
  return line.find("O_PATH") != std::string::npos ||
         (line.find(", \".\", ") != std::string::npos &&
          line.find("O_DIRECTORY") != std::string::npos);
}

class IdentityLookTest : public AccountDriveTest,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(IdentityLookTest, ListsEachBoardDirectoryOnceAndOpensNothingInIt) {
  if (!straceRuns()) GTEST_SKIP() << "needs strace";
  dir.write("drive/qx/QXDOORS.DAT", "stale");
  dir.write("drive/qx/callers.tmp", "\"Orlen Quilby\",\"Arlington, VA\"\r\n");
  dir.write("drive/qx/work/CALLERS.LOG", "old\r\n");
  dir.makeDirectory("drive/qx/work/sub");
  giveDriveToBoard();
  const std::string trace = (dir / "trace").string();
  const RunOutput output =
      run("env ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -y -qq -o " +
              shellQuote(trace),
          GetParam());
  EXPECT_EQ(output.status, 0) << output.err;
  const std::string drive = std::filesystem::canonical(dir / "drive").string();

  bool changed = false;
  const std::vector<std::string> calls =
      driveCallsBeforeUidChange(dir.read("trace"), drive, changed);
  ASSERT_TRUE(changed) << "the run never became the board's account";
  std::map<std::string, int> listings;  // by the directory listed
  std::map<std::string, int> looks;     // by what lookedAt says
  for (const std::string& line : calls) {
    EXPECT_TRUE(allowed(line)) << line;
    if (callName(line) == "openat" && line.find("O_PATH") == std::string::npos) {
      const std::size_t start = line.find('<') + 1;
      ++listings[line.substr(start, line.find('>', start) - start)];
    }
    if (const std::string what = lookedAt(line); !what.empty()) ++looks[what];
  }
  EXPECT_EQ(listings, (std::map<std::string, int>{{drive, 1}, {drive + "/qx", 1}}));
  EXPECT_EQ(looks, (std::map<std::string, int>{{"name " + drive + "/qx", 1},
                                               {"descriptor " + drive + "/qx", 1},
                                               {"name " + drive + "/qx/work", 1},
                                               {"descriptor " + drive + "/qx/work", 1}}));
}

INSTANTIATE_TEST_SUITE_P(RunAndDryRun, IdentityLookTest, ::testing::Values("", "--dry-run"),
                         [](const auto& run) { return run.index == 0 ? "Run" : "DryRun"; });

}  // namespace
}  // namespace vantrel
