// A run as root, under the set-ups a sysop or a service manager may give it, on a drive of the
// board's account: before its uid changes it has emptied its bounding set (from one look at it,
// each capability it holds dropped once) and set no_new_privs; its groups, group and uid change
// together or not at all (root without CAP_SETUID or CAP_SETGID, or a uid change the host refuses
// after the groups changed, keeps root's own and says so); it ends with no capability,
// non-dumpable. strace records the calls, and refuses the uid change where a set-up asks it to;
// the drive's lock, held by the test, holds the run once it has taken its identity, while the
// test reads /proc/PID/status. Needs root, setpriv and strace; skipped elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "faults/child_process.h"
#include "support/account_runs.h"
#include "support/traced_run.h"

namespace vantrel {
namespace {

using namespace test;

// The lines of /proc/`pid`/status, by name: "Uid" gives "0\t0\t0\t0".
std::map<std::string, std::string> statusOf(const std::string& pid) {
  std::map<std::string, std::string> lines;
  std::ifstream in("/proc/" + pid + "/status");
  for (std::string line; std::getline(in, line);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    lines[line.substr(0, colon)] = value;
  }
  return lines;
}

struct Start {
  const char* name;
  std::string prefix;  // setpriv's words for root's set-up, or none
  std::string inject;  // strace's tampering, or none
  bool becomesBoard;
  bool boundingEmptied = true;      // false: no CAP_SETPCAP to empty it with
  std::uint64_t boundingTaken = 0;  // the capabilities setpriv takes out of the bounding set
};

void PrintTo(const Start& start, std::ostream* out) {
  *out << start.name;
}

const std::string NONE = "0000000000000000";

class GivingUpPrivilegesTest : public AccountDriveTest,
                               public ::testing::WithParamInterface<Start> {};

TEST_P(GivingUpPrivilegesTest, AllAtOnceAndInOrder) {
  const Start& start = GetParam();
  if (!runsWith("setpriv --bounding-set=-setuid") || !straceRuns())
    GTEST_SKIP() << "needs setpriv and strace";
  dir.write("drive/qx/QXDOORS.DAT", "stale");
  giveDriveToBoard();
  const std::map<std::string, std::string> own = statusOf("self");

  const int lock = open((dir / "drive").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  const std::string pidFile = (dir / "pid").string();
  const std::string command =
      "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 " + start.prefix +
      " strace -qq -o " + shellQuote((dir / "trace").string()) +
      " -e trace=prctl,capset,setgroups,setresgid,setresuid " + start.inject + " sh -c " +
      shellQuote("echo $$ > " + shellQuote(pidFile) + "; exec " +
                 shellQuote((dir / "vantrel").string()) + " --wait=600");
  const pid_t run = spawnHeadless({"/bin/sh", "-c", command}, dir / "drive", dir / "out");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (dir.read("out.err").find("vantrel: waiting") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string pid = dir.read("pid");
  pid.erase(pid.find_last_not_of('\n') + 1);
  const std::map<std::string, std::string> held = statusOf(pid);
  struct stat status {};
  const bool statusSeen = stat(("/proc/" + pid + "/status").c_str(), &status) == 0;
  close(lock);
  EXPECT_TRUE(waitForChild(run).exitedWith(0));
  const std::string err = dir.read("out.err");
  ASSERT_NE(err.find("vantrel: waiting"), std::string::npos) << err;

  for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"}) {
    EXPECT_EQ(held.at(set), NONE) << set;
  }
  EXPECT_EQ(held.at("CapBnd") == NONE, start.boundingEmptied) << held.at("CapBnd");
  EXPECT_EQ(held.at("NoNewPrivs"), "1");
  if (start.becomesBoard) {
    const std::string board = std::to_string(BOARD);
    EXPECT_EQ(held.at("Uid"), board + "\t" + board + "\t" + board + "\t" + board);
    EXPECT_EQ(held.at("Gid"), board + "\t" + board + "\t" + board + "\t" + board);
    EXPECT_EQ(held.at("Groups"), "");
    // Non-dumpable: the kernel gives the files of such a process to root.
    EXPECT_TRUE(statusSeen && status.st_uid == 0) << status.st_uid;
    EXPECT_EQ(err.rfind("vantrel: waiting", 0), 0u) << err;
  } else {
    EXPECT_EQ(held.at("Uid"), "0\t0\t0\t0");
    EXPECT_EQ(held.at("Gid"), own.at("Gid"));
    EXPECT_EQ(held.at("Groups"), own.at("Groups"));
    const std::string says =
        "vantrel: running as root (uid 0), which could not become the "
        "board's account uid " +
        std::to_string(BOARD) + " and keeps its own group (gid " + std::to_string(getegid()) +
        ") and groups; every capability given up, so only root's links in "
        "root's own directories are followed\n";
    EXPECT_EQ(err.rfind(says, 0), 0u) << err;
  }

  // The record: the bounding set and no_new_privs before any change of ids, and the process
  // made non-dumpable after the last of them and after the capabilities went.
  std::vector<std::string> calls;
  std::istringstream trace(dir.read("trace"));
  for (std::string line; std::getline(trace, line);) calls.push_back(line);
  const auto starts = [](const std::string& line, const char* call) {
    return line.rfind(call, 0) == 0;
  };
  // Where each kind of call came last (or first, for the changes of ids), counted from 1; 0:
  // none.
  std::size_t firstChange = calls.size() + 1, lastChange = 0, lastBound = 0, sealed = 0,
              dumpable = 0;
  int boundsRefused = 0, boundsDropped = 0, boundsRead = 0, refusedBeforeSeal = 0;
  for (std::size_t at = 1; at <= calls.size(); ++at) {
    const std::string& call = calls[at - 1];
    const bool succeeded = call.size() > 3 && call.compare(call.size() - 3, 3, "= 0") == 0;
    if (sealed == 0 && starts(call, "prctl(")) {
      if (starts(call, "prctl(PR_CAPBSET_READ")) ++boundsRead;
      if (call.find(" = -1 ") != std::string::npos) ++refusedBeforeSeal;
    }
    if (starts(call, "setgroups(") || starts(call, "setresgid(") || starts(call, "setresuid(")) {
      firstChange = std::min(firstChange, at);
      lastChange = at;
    } else if (starts(call, "capset(")) {
      lastChange = at;
    } else if (starts(call, "prctl(PR_CAPBSET_DROP")) {
      lastBound = at;
      ++(succeeded ? boundsDropped : boundsRefused);
    } else if (starts(call, "prctl(PR_SET_NO_NEW_PRIVS, 1") && succeeded) {
      sealed = at;
    } else if (starts(call, "prctl(PR_SET_DUMPABLE, SUID_DUMP_DISABLE") && succeeded) {
      dumpable = at;
    }
  }
  const std::string record = dir.read("trace");
  EXPECT_GT(lastBound, 0u) << record;
  EXPECT_LT(lastBound, firstChange) << record;
  EXPECT_EQ(boundsRefused == 0, start.boundingEmptied) << record;
  // The bounding set is looked at once, not asked capability by capability, and each capability
  // in it is dropped once; a run without CAP_SETPCAP stops at the first drop refused. No other
  // call of its is refused on the way.
  EXPECT_EQ(boundsRead, 0) << record;
  const std::uint64_t bounding = std::stoull(own.at("CapBnd"), nullptr, 16) & ~start.boundingTaken;
  EXPECT_EQ(boundsDropped, start.boundingEmptied ? std::popcount(bounding) : 0) << record;
  EXPECT_EQ(refusedBeforeSeal, boundsRefused) << record;
  EXPECT_LE(boundsRefused, 1) << record;
  EXPECT_GT(sealed, 0u) << record;
  EXPECT_LT(sealed, firstChange) << record;
  EXPECT_GT(dumpable, lastChange) << record;
}

const std::string REFUSE_UID_CHANGE = "-e inject=setresuid:error=EPERM";

INSTANTIATE_TEST_SUITE_P(
    Starts, GivingUpPrivilegesTest,
    ::testing::Values(Start{"Root", "", "", true},
                      // Inherited and ambient capabilities, which a uid change alone might leave.
                      Start{"RootWithInheritedCapabilities",
                            "setpriv --inh-caps=+setuid,+setgid,+dac_override,+setpcap "
                            "--ambient-caps=+setuid,+setgid,+dac_override,+setpcap",
                            "", true},
                      Start{"RootWithoutSetuid", "setpriv --bounding-set=-setuid", "", false, true,
                            std::uint64_t{1} << CAP_SETUID},
                      Start{"RootWithoutSetgid", "setpriv --bounding-set=-setgid", "", false, true,
                            std::uint64_t{1} << CAP_SETGID},
                      // The groups and the group changed, then the host refuses the uid.
                      Start{"RootWhoseUidChangeIsRefused", "", REFUSE_UID_CHANGE, false},
                      // The bounding set stays as it was given; no_new_privs makes it of no use.
                      Start{"RootWithoutSetpcap", "setpriv --bounding-set=-setpcap", "", true,
                            false}),
    [](const ::testing::TestParamInfo<Start>& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace vantrel
