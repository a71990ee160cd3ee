// The built vantrel given arguments: help, version and a refused argument answer without
// touching the drive, the terminal or the screen; a dry run tells each stage and changes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tmux.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test::shellQuote;
using test::TempDir;
using test::TmuxSession;

// Runs vantrel with `arguments` (shell words) headless in `dir/drive`, standard output in
// `dir/out`, standard error in `dir/err`; gives the exit status. `prefix` goes before the program
// (setpriv, for instance).
int runWith(const TempDir& dir, const std::string& arguments, const std::string& prefix = "") {
  const std::string command = "cd " + shellQuote((dir / "drive").string()) + " && setsid -w " +
                              prefix + shellQuote(VANTREL_BINARY) + " " + arguments +
                              " < /dev/null > ../out 2> ../err";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A drive with work to do in every stage.
void layBusyDrive(const TempDir& dir) {
  dir.write("drive/qx/QXDOORS.DAT", "stale");
  dir.write("drive/qx/QXMESS.DAT", "stale");
  dir.write("drive/qx/work/QXWHOSON.DAT", "stale");
  dir.write("drive/qx/DOOR.SYS", "stale");
  dir.write("drive/qx/CALLERS.TMP", "\"Orla Vantwee\",\"Quillby, ZZ\",12-22-2026,22:40,9600,1\r\n");
  dir.write("drive/qx/work/CALLERS.LOG", "old caller\r\n");
}

// The drive's entries with their lengths, contents and modification times.
std::map<std::string, std::string> driveState(const TempDir& dir) {
  std::map<std::string, std::string> state;
  for (const auto& entry : fs::recursive_directory_iterator(dir / "drive")) {
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    const std::string relative = fs::relative(entry.path(), dir.path()).string();
    state[relative] = std::to_string(info.st_mode) + " " + std::to_string(info.st_mtim.tv_sec) +
                      "." + std::to_string(info.st_mtim.tv_nsec) +
                      (S_ISREG(info.st_mode) ? " " + dir.read(relative) : "");
  }
  return state;
}

TEST(ArgumentsTest, HelpAndVersionAnswerAndTouchNothing) {
  struct Case {
    const char* arguments;
    const char* startsWith;
  };
  for (const Case& c : {Case{"--help", "Usage: vantrel [--dry-run] [--wait=SECONDS]\n"},
                        Case{"-h", "Usage: vantrel [--dry-run] [--wait=SECONDS]\n"},
                        Case{"--version", "vantrel 1.7\n"}, Case{"-V", "vantrel 1.7\n"}}) {
    SCOPED_TRACE(c.arguments);
    TempDir dir;
    layBusyDrive(dir);
    const auto before = driveState(dir);
    EXPECT_EQ(runWith(dir, c.arguments), 0);
    EXPECT_TRUE(dir.read("out").starts_with(c.startsWith)) << dir.read("out");
    EXPECT_EQ(dir.read("err"), "");
    EXPECT_EQ(driveState(dir), before);
  }
}

TEST(ArgumentsTest, AnyOtherArgumentIsNamedOnStandardErrorWithStatusTwo) {
  struct Case {
    const char* arguments;
    const char* complaint;
  };
  for (const Case& c : {
           Case{"--bogus", "vantrel: unknown option '--bogus' (see 'vantrel --help')\n"},
           Case{"-x", "vantrel: unknown option '-x' (see 'vantrel --help')\n"},
           Case{"tonight", "vantrel: unexpected argument 'tonight' (see 'vantrel --help')\n"},
           Case{"--dry-run=no",
                "vantrel: option '--dry-run=no' takes no value (see 'vantrel --help')\n"},
       }) {
    SCOPED_TRACE(c.arguments);
    TempDir dir;
    layBusyDrive(dir);
    const auto before = driveState(dir);
    EXPECT_EQ(runWith(dir, c.arguments), 2);
    EXPECT_EQ(dir.read("out"), "");
    EXPECT_EQ(dir.read("err"), c.complaint);
    EXPECT_EQ(driveState(dir), before);
  }
}

TEST(ArgumentsTest, ADryRunOfTheDemoDriveTellsEveryStageAndChangesNothing) {
  TempDir dir;
  fs::copy(fs::path(VANTREL_SOURCE_DIR) / "demo/drive", dir / "drive", fs::copy_options::recursive);
  const auto before = driveState(dir);
  EXPECT_EQ(runWith(dir, "--dry-run"), 0);
  EXPECT_EQ(driveState(dir), before);
  EXPECT_EQ(dir.read("err"), "");
  const std::string out = dir.read("out");
  const std::string heading = "vantrel 1.7 dry run in " + fs::canonical(dir / "drive").string();
  EXPECT_TRUE(out.starts_with(heading)) << out;
  const std::size_t log = fs::file_size(dir / "drive/qx/work/CALLERS.LOG");
  const std::string expected =
      "stage 1: c:\\qx\\qxdoors.dat (qx/QXDOORS.DAT): would be deleted\n"
      "stage 2: c:\\qx\\qxmain.dat (qx/QXMAIN.DAT): missing, nothing to delete\n"
      "stage 3: c:\\qx\\QXMESS.DAT (qx/QXMESS.DAT): would be deleted\n"
      "stage 4: c:\\qx\\QXFILE.DAT (qx/QXFILE.DAT): missing, nothing to delete\n"
      "stage 5: c:\\qx\\work\\qxwhoson.dat (qx/work/QXWHOSON.DAT): would be deleted\n"
      "stage 6: c:\\qx\\door.sys (qx/DOOR.SYS): would be deleted\n"
      "stage 7: c:\\qx\\callers.tmp (qx/CALLERS.TMP): would be appended to "
      "c:\\qx\\work\\callers.log (qx/work/CALLERS.LOG) at its end, offset " +
      std::to_string(log) + ": ";
  const std::size_t body = out.find('\n') + 1;
  EXPECT_EQ(out.substr(body, expected.size()), expected);
  EXPECT_TRUE(out.ends_with(" with the trailer; then the list would be deleted\n")) << out;
}

// The host's own refusals, as an account without rights on the drive meets them: the dry run
// tells them, and the run then fails in those very stages and says why on standard error.
TEST(ArgumentsTest, ADryRunTellsWhatTheHostRefusesThisAccount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another account";
  if (std::system("command -v setpriv > /dev/null") != 0) GTEST_SKIP() << "no setpriv";
  TempDir dir;
  layBusyDrive(dir);
  // Everyone may look; only root may change anything.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  ASSERT_EQ(runWith(dir, "--dry-run", nobody), 0);
  const std::string out = dir.read("out");
  for (const char* line :
       {"stage 1: c:\\qx\\qxdoors.dat (qx/QXDOORS.DAT): would not be deleted: Permission denied "
        "(error 75)\n",
        "stage 2: c:\\qx\\qxmain.dat (qx/QXMAIN.DAT): missing, nothing to delete\n",
        "stage 7: c:\\qx\\callers.tmp: would not be read: the log fails first: "
        "c:\\qx\\work\\callers.log (qx/work/CALLERS.LOG): Permission denied (error 75)\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "in:\n" << out;
  }
  ASSERT_EQ(runWith(dir, "", nobody), 0);
  EXPECT_EQ(dir.read("err"),
            "vantrel: c:\\qx\\qxdoors.dat (qx/QXDOORS.DAT): Permission denied (error 75)\n"
            "vantrel: c:\\qx\\QXMESS.DAT (qx/QXMESS.DAT): Permission denied (error 75)\n"
            "vantrel: c:\\qx\\work\\qxwhoson.dat (qx/work/QXWHOSON.DAT): Permission denied (error "
            "75)\n"
            "vantrel: c:\\qx\\door.sys (qx/DOOR.SYS): Permission denied (error 75)\n"
            "vantrel: c:\\qx\\work\\callers.log (qx/work/CALLERS.LOG): Permission denied (error "
            "75)\n");
  EXPECT_TRUE(dir.exists("drive/qx/QXDOORS.DAT"));
}

// Sets the access time of `path` (of a link itself) to `seconds` since the epoch.
bool setAccessTime(const fs::path& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {0, UTIME_OMIT}};
  return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// The entries under `root`, `root` itself as ".".
std::vector<std::string> entriesUnder(const fs::path& root) {
  std::vector<std::string> names{"."};
  for (const auto& entry : fs::recursive_directory_iterator(root))
    names.push_back(fs::relative(entry.path(), root).string());
  return names;
}

// The access time of each of `names` under `root`, told without reading any directory.
std::map<std::string, time_t> accessTimes(const fs::path& root,
                                          const std::vector<std::string>& names) {
  std::map<std::string, time_t> times;
  for (const std::string& name : names) {
    struct stat info {};
    times[name] = lstat((root / name).c_str(), &info) == 0 ? info.st_atim.tv_sec : -1;
  }
  return times;
}

// A dry run by the owner of the files and directories it reads leaves every access time as it
// was: each is set far back first, so that a read would update it under relatime too. As root
// on a drive of the board's account, the dry run becomes that account, which owns them all.
TEST(ArgumentsTest, ADryRunLeavesAccessTimesAsTheyWere) {
  constexpr time_t LONG_AGO = 1000000000;  // 2001
  {
    // Whether this file system updates access times at all.
    TempDir probe;
    probe.write("file", "read");
    ASSERT_TRUE(setAccessTime(probe / "file", LONG_AGO));
    probe.read("file");
    if (accessTimes(probe.path(), {"file"})["file"] == LONG_AGO)
      GTEST_SKIP() << "this file system does not update access times";
  }
  for (const bool boards : {false, true}) {
    SCOPED_TRACE(boards ? "as root on the board's drive" : "as the owner of the drive");
    if (boards && geteuid() != 0) continue;
    TempDir dir;
    layBusyDrive(dir);
    dir.write("drive/qx/work/CALLERS.LOG", "old caller\r\n\x1a");
    if (boards) {
      fs::permissions(dir.path(),
                      fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
      for (const auto& entry : fs::recursive_directory_iterator(dir / "drive"))
        ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
      ASSERT_EQ(lchown((dir / "drive").c_str(), 65534, 65534), 0);
    }
    const auto before = driveState(dir);
    const std::vector<std::string> names = entriesUnder(dir / "drive");
    for (const std::string& name : names)
      ASSERT_TRUE(setAccessTime(dir / "drive" / name, LONG_AGO)) << name;

    EXPECT_EQ(runWith(dir, "--dry-run"), 0);
    EXPECT_NE(dir.read("out").find("stage 7: c:\\qx\\callers.tmp (qx/CALLERS.TMP): would be "
                                   "appended to c:\\qx\\work\\callers.log (qx/work/CALLERS.LOG) "
                                   "at the end-of-file marker at offset 12"),
              std::string::npos)
        << dir.read("out");
    for (const auto& [name, time] : accessTimes(dir / "drive", names))
      EXPECT_EQ(time, LONG_AGO) << name;
    EXPECT_EQ(driveState(dir), before);
  }
}

// In a terminal: help leaves the terminal's mode and what it shows alone; a dry run also says
// that a run's failure reasons would be written nowhere, standard error being the screen.
TEST(ArgumentsTest, InATerminalNeitherClearsTheScreenNorChangesTheMode) {
  TempDir dir;
  layBusyDrive(dir);
  const auto before = driveState(dir);
  const std::string d = shellQuote(dir.path().string());
  TmuxSession session(dir.path(), [&](const std::string& tmux) {
    return "cd " + d + "/drive && echo earlier text && stty -g > ../stty.before && " +
           shellQuote(VANTREL_BINARY) + " --help > /dev/null; stty -g > ../stty.help; " +
           shellQuote(VANTREL_BINARY) + " --dry-run > ../dry; stty -g > ../stty.dry; " + tmux +
           " wait-for -S done; sleep 3600";
  });
  ASSERT_TRUE(session.waitFor("done"));
  EXPECT_EQ(session.rowText(1).substr(0, 12), "earlier text");
  EXPECT_EQ(dir.read("stty.help"), dir.read("stty.before"));
  EXPECT_EQ(dir.read("stty.dry"), dir.read("stty.before"));
  EXPECT_NE(dir.read("dry").find("failure reasons: standard error is the terminal that shows the "
                                 "screen"),
            std::string::npos)
      << dir.read("dry");
  EXPECT_EQ(driveState(dir), before);
}

}  // namespace
}  // namespace vantrel
