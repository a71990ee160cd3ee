// The dry run: one line per stage telling what a run would do now, with nothing on the drive
// changed, not even a time stamp; in a directory that holds no qx, its lines say so.
#include "cleanup/dry_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "dry_run_cases.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace test::dry_run_drives;
using test::TempDir;

// Everything on the drive that a run could change: each entry's kind, mode, length, contents and
// modification time.
std::map<std::string, std::string> snapshot(const TempDir& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    std::string state = std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
                        std::to_string(info.st_mtim.tv_sec) + "." +
                        std::to_string(info.st_mtim.tv_nsec);
    if (S_ISREG(info.st_mode))
      state += " " + dir.read(fs::relative(entry.path(), dir.path()).string());
    entries[fs::relative(entry.path(), dir.path()).string()] = state;
  }
  return entries;
}

TEST(DryRunTest, TellsEachStageAndChangesNothing) {
  for (const DryRunCase& c : cases()) {
    SCOPED_TRACE(c.name);
    Drive drive;
    drive.dir.makeDirectory("qx/work");
    if (!c.lay(drive.dir, drive.permissions)) {
      std::cout << "[ SKIPPED  ] " << c.name << ": this drive cannot be made here\n";
      continue;
    }
    const auto before = snapshot(drive.dir);
    EXPECT_EQ(dryRun(drive.disk, drive.permissions), c.lines);
    EXPECT_EQ(snapshot(drive.dir), before);
  }
}

TEST(DryRunTest, ARunInTheWrongDirectoryIsToldSo) {
  Drive drive;
  const Lines lines = dryRun(drive.disk, drive.permissions);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0],
            "stage 1: c:\\qx\\qxdoors.dat (QX): would not be deleted: No such file or directory "
            "(error 53)");
  EXPECT_EQ(lines[6],
            "stage 7: c:\\qx\\callers.tmp: would not be read: the log fails first: "
            "c:\\qx\\work\\callers.log (QX): No such file or directory (error 76)");
}

}  // namespace
}  // namespace vantrel
