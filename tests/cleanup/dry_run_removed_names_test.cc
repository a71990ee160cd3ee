// The dry run and the run count the names that earlier stages remove: a log or list whose other
// names stages 1 to 6 remove is opened, one that keeps another is refused, and a link to a removed
// name leads nowhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cleanup/cleanup.h"
#include "cleanup/dry_run.h"
#include "console/quiet_console.h"
#include "dry_run_drive.h"
#include "files/host/run_rights.h"
#include "platform/files/posix_file_system.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace test::dry_run_drives;
using test::TempDir;

// A name that an earlier stage removes is gone for the later ones: under the strict rules,
// which open no file with a second name, the run opens a log or list whose other names stages 1
// to 6 removed, and refuses one that keeps another; a link to a removed name leads nowhere,
// whatever other names its file has. Each dry run is followed by the run it tells of.
TEST(DryRunTest, CountsTheNamesThatEarlierStagesRemove) {
  const std::string severalNames =
      ": a file with a second name (a hard link), which this run does not open: the other name "
      "may be another account's file (error 75)";
  const std::string merged = "stage 7: " + LIST_HOST + ": would be appended to " + LOG_HOST +
                             " at its end, offset 12: " + TWO_ITEMS +
                             "; then the list would be deleted";
  const std::string logRefused =
      "stage 7: c:\\qx\\callers.tmp: would not be read: the log fails first: " + LOG_HOST +
      severalNames;
  using Names = std::vector<std::pair<const char*, const char*>>;
  struct Case {
    const char* name;
    RunRights rights;
    Names hardLinks;  // made once the drive is laid: the name, the file it is made a name of
    Names links;      // symbolic links: the name, its target
    Lines told;       // among the dry run's lines
    bool merges;      // whether the run appends the list and deletes it
    std::vector<const char*> stay = {};  // names the run leaves
  };
  const Case cases[] = {
      {"the log a second name of a stale file",
       RunRights::privileged(),
       {{"qx/QXDOORS.DAT", "qx/work/CALLERS.LOG"}},
       {},
       {merged},
       true},
      {"the list a second name of a stale file",
       RunRights::otherAccount(getuid()),
       {{"qx/work/QXWHOSON.DAT", "qx/CALLERS.TMP"}},
       {},
       {merged},
       true},
      {"the log a second name of two stale files",
       RunRights::privileged(),
       {{"qx/QXMAIN.DAT", "qx/work/CALLERS.LOG"}, {"qx/DOOR.SYS", "qx/work/CALLERS.LOG"}},
       {},
       {merged},
       true},
      {"the log with a name that no stage removes",
       RunRights::privileged(),
       {{"qx/QXDOORS.DAT", "qx/work/CALLERS.LOG"}, {"qx/NOTES.TXT", "qx/work/CALLERS.LOG"}},
       {},
       {logRefused},
       false},
      {"the list a second name of the log",
       RunRights::privileged(),
       {{"qx/CALLERS.TMP", "qx/work/CALLERS.LOG"}},
       {},
       {logRefused},
       false},
      {"the list a link to a file whose two names stages 1 and 2 remove",
       RunRights::boardsOwn(),
       {{"qx/QXMAIN.DAT", "qx/QXDOORS.DAT"}},
       {{"qx/CALLERS.TMP", "QXDOORS.DAT"}},
       {"stage 7: " + LIST_HOST + ": missing; nothing would be appended to " + LOG_HOST},
       false},
      {"a stale file a link to a removed second name of the log",
       RunRights::boardsOwn(),
       {{"qx/work/QXWHOSON.DAT", "qx/work/CALLERS.LOG"}},
       {{"qx/DOOR.SYS", "work/QXWHOSON.DAT"}},
       {"stage 6: c:\\qx\\door.sys (qx/DOOR.SYS): missing, nothing to delete", merged},
       true,
       {"qx/DOOR.SYS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("qx/work/CALLERS.LOG", OLD_LOG);
    dir.write("qx/CALLERS.TMP", "ab,cd\r\n");
    for (const char* stale : {"qx/QXDOORS.DAT", "qx/QXMAIN.DAT", "qx/work/QXWHOSON.DAT"})
      dir.write(stale, OLD_LOG);
    for (const auto& [name, file] : c.hardLinks) {
      fs::remove(dir / name);
      fs::create_hard_link(dir / file, dir / name);
    }
    for (const auto& [name, target] : c.links) {
      fs::remove(dir / name);
      fs::create_symlink(target, dir / name);
    }
    PosixFileSystem disk(dir.path().string(), c.rights);
    const Lines lines = dryRun(disk, disk);
    for (const std::string& line : c.told)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;

    QuietConsole console;
    DosDrive drive(disk);
    TextFiles files(drive);
    CleanupRun(console, drive, files).run();
    EXPECT_EQ(dir.exists("qx/CALLERS.TMP"), !c.merges);
    EXPECT_EQ(dir.read("qx/work/CALLERS.LOG").size(), c.merges ? 12u + 177u : 12u);
    for (const char* name : c.stay) EXPECT_TRUE(dir.exists(name)) << name;
  }
}

}  // namespace
}  // namespace vantrel
