// The dry run: one line per stage telling what a run would do now, nothing on the drive changed,
// and what it tells is what the run then does.
#include "cleanup/dry_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "cleanup/cleanup.h"
#include "console/quiet_console.h"
#include "platform/files/posix_file_system.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Lines = std::vector<std::string>;

const std::string OLD_LOG = "old caller\r\n";

// The host's permissions, with some calls refused as the host would refuse them to an account.
class RefusingPermissions final : public HostPermissions {
 public:
  explicit RefusingPermissions(HostPermissions& real) : real_(real) {}
  std::map<std::string, int> removeRefused, writeRefused, createRefused;

  std::optional<FileIdentity> checkRemove(const std::string& path) override {
    refuse(removeRefused, path);
    return real_.checkRemove(path);
  }
  void checkOpenForWriting(const std::string& path) override {
    refuse(writeRefused, path);
    real_.checkOpenForWriting(path);
  }
  void checkCreate(const std::string& path) override {
    refuse(createRefused, path);
    real_.checkCreate(path);
  }
  void checkNotInUse(const std::string& path) override { real_.checkNotInUse(path); }
  void checkNames(HostFile file, std::span<const FileIdentity> removed) override {
    real_.checkNames(file, removed);
  }
  bool leadsThrough(const std::string& path, std::span<const std::string> removed) override {
    return real_.leadsThrough(path, removed);
  }

 private:
  static void refuse(const std::map<std::string, int>& refused, const std::string& path) {
    if (auto found = refused.find(path); found != refused.end()) throw HostError{found->second};
  }
  HostPermissions& real_;
};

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

bool setDosAttributes(const TempDir& dir, const char* relative, const char* value) {
  const std::string path = (dir / relative).string();
  return setxattr(path.c_str(), "user.DOSATTRIB", value, std::strlen(value), 0) == 0;
}

struct DryRunCase {
  const char* name;
  // Lays out the drive, which starts with c:\qx\work and nothing else; false when this file
  // system cannot hold it (no user extended attributes).
  std::function<bool(const TempDir&, RefusingPermissions&)> lay;
  Lines lines;
};

const std::string MISSING_1_TO_6[] = {
    "stage 1: c:\\qx\\qxdoors.dat (qx/QXDOORS.DAT): missing, nothing to delete",
    "stage 2: c:\\qx\\qxmain.dat (qx/QXMAIN.DAT): missing, nothing to delete",
    "stage 3: c:\\qx\\QXMESS.DAT (qx/QXMESS.DAT): missing, nothing to delete",
    "stage 4: c:\\qx\\QXFILE.DAT (qx/QXFILE.DAT): missing, nothing to delete",
    "stage 5: c:\\qx\\work\\qxwhoson.dat (qx/work/QXWHOSON.DAT): missing, nothing to delete",
    "stage 6: c:\\qx\\door.sys (qx/DOOR.SYS): missing, nothing to delete",
};
// Stages 1 to 6 as above, then the merge's line.
Lines quietStagesThen(const std::string& merge) {
  Lines lines(std::begin(MISSING_1_TO_6), std::end(MISSING_1_TO_6));
  lines.push_back(merge);
  return lines;
}

const std::string LIST_HOST = "c:\\qx\\callers.tmp (qx/CALLERS.TMP)";
const std::string LOG_HOST = "c:\\qx\\work\\callers.log (qx/work/CALLERS.LOG)";
// Two items and the trailer: 4 + 4 + 169 bytes.
const std::string TWO_ITEMS = "2 items, 177 bytes with the trailer";

std::vector<DryRunCase> cases() {
  return {
      {"stale files and a list",
       [](const TempDir& d, RefusingPermissions&) {
         d.write("qx/qxdoors.dat", "x");
         d.write("qx/QXMESS.DAT", "x");
         d.write("qx/work/QXWHOSON.DAT", "x");
         d.write("qx/CALLERS.TMP", "ab, cd\r\n");
         d.write("qx/work/CALLERS.LOG", OLD_LOG);
         return true;
       },
       {"stage 1: c:\\qx\\qxdoors.dat (qx/qxdoors.dat): would be deleted",
        "stage 2: c:\\qx\\qxmain.dat (qx/QXMAIN.DAT): missing, nothing to delete",
        "stage 3: c:\\qx\\QXMESS.DAT (qx/QXMESS.DAT): would be deleted",
        "stage 4: c:\\qx\\QXFILE.DAT (qx/QXFILE.DAT): missing, nothing to delete",
        "stage 5: c:\\qx\\work\\qxwhoson.dat (qx/work/QXWHOSON.DAT): would be deleted",
        "stage 6: c:\\qx\\door.sys (qx/DOOR.SYS): missing, nothing to delete",
        "stage 7: " + LIST_HOST + ": would be appended to " + LOG_HOST +
            " at its end, offset 12: " + TWO_ITEMS + "; then the list would be deleted"}},
      {"the log to be created",
       [](const TempDir& d, RefusingPermissions&) {
         d.write("qx/CALLERS.TMP", "ab,cd");
         return true;
       },
       quietStagesThen("stage 7: " + LIST_HOST + ": would be appended to " + LOG_HOST +
                       ", which would be created: " + TWO_ITEMS +
                       "; then the list would be deleted")},
      {"an end-of-file marker among the log's last bytes",
       [](const TempDir& d, RefusingPermissions&) {
         d.write("qx/CALLERS.TMP", "ab,cd\r\n   ");
         d.write("qx/work/CALLERS.LOG", OLD_LOG + "\x1A\x1A junk");
         return true;
       },
       quietStagesThen("stage 7: " + LIST_HOST + ": would be appended to " + LOG_HOST +
                       " at the end-of-file marker at offset 12 (of 19 bytes): " + TWO_ITEMS +
                       "; then the list would be deleted")},
      {"no list",
       [](const TempDir& d, RefusingPermissions&) {
         d.write("qx/work/CALLERS.LOG", OLD_LOG);
         return true;
       },
       quietStagesThen("stage 7: " + LIST_HOST + ": missing; nothing would be appended to " +
                       LOG_HOST)},
      {"no list and no log", [](const TempDir&, RefusingPermissions&) { return true; },
       quietStagesThen("stage 7: " + LIST_HOST + ": missing; nothing would be appended to " +
                       LOG_HOST + ", which would be created empty")},
      {"read-only files",
       [](const TempDir& d, RefusingPermissions&) {
         d.write("qx/QXMAIN.DAT", "x");
         d.write("qx/CALLERS.TMP", "ab,cd\r\n");
         d.write("qx/work/CALLERS.LOG", OLD_LOG);
         return chmod((d / "qx/QXMAIN.DAT").c_str(), 0444) == 0 &&
                chmod((d / "qx/CALLERS.TMP").c_str(), 0444) == 0;
       },
       {MISSING_1_TO_6[0],
        "stage 2: c:\\qx\\qxmain.dat (qx/QXMAIN.DAT): would not be deleted: read-only (no owner "
        "write permission) (error 75)",
        MISSING_1_TO_6[2], MISSING_1_TO_6[3], MISSING_1_TO_6[4], MISSING_1_TO_6[5],
        "stage 7: " + LIST_HOST + ": would be appended to " + LOG_HOST +
            " at its end, offset 12: " + TWO_ITEMS +
            "; but not deleted: read-only (no owner write permission) (error 75), so the next run "
            "would append it again"}},
      {"a log the account may not write, and a stale file it may not remove",
       [](const TempDir& d, RefusingPermissions& p) {
         d.write("qx/DOOR.SYS", "x");
         d.write("qx/CALLERS.TMP", "ab,cd\r\n");
         d.write("qx/work/CALLERS.LOG", OLD_LOG);
         p.removeRefused["qx/DOOR.SYS"] = EACCES;
         p.writeRefused["qx/work/CALLERS.LOG"] = EACCES;
         return true;
       },
       {MISSING_1_TO_6[0], MISSING_1_TO_6[1], MISSING_1_TO_6[2], MISSING_1_TO_6[3],
        MISSING_1_TO_6[4],
        "stage 6: c:\\qx\\door.sys (qx/DOOR.SYS): would not be deleted: Permission denied (error "
        "75)",
        "stage 7: c:\\qx\\callers.tmp: would not be read: the log fails first: " + LOG_HOST +
            ": Permission denied (error 75)"}},
      {"a log that cannot be created",
       [](const TempDir& d, RefusingPermissions& p) {
         d.write("qx/CALLERS.TMP", "ab,cd\r\n");
         p.createRefused["qx/work/CALLERS.LOG"] = EROFS;
         return true;
       },
       quietStagesThen("stage 7: c:\\qx\\callers.tmp: would not be read: the log fails first: " +
                       LOG_HOST + ": Read-only file system (error 70)")},
      {"a list the account may not delete",
       [](const TempDir& d, RefusingPermissions& p) {
         d.write("qx/CALLERS.TMP", "ab,cd\r\n");
         p.removeRefused["qx/CALLERS.TMP"] = EPERM;
         return true;
       },
       quietStagesThen("stage 7: " + LIST_HOST + ": would be appended to " + LOG_HOST +
                       ", which would be created: " + TWO_ITEMS +
                       "; but not deleted: Operation not permitted (error 75), so the next run "
                       "would append it again")},
      {"things that are not files",
       [](const TempDir& d, RefusingPermissions&) {
         d.makeDirectory("qx/QXFILE.DAT");
         d.makeDirectory("qx/callers.tmp");
         return mkfifo((d / "qx/QXDOORS.DAT").c_str(), 0644) == 0;
       },
       {"stage 1: c:\\qx\\qxdoors.dat (qx/QXDOORS.DAT): would not be deleted: not a regular file "
        "(a FIFO, socket or device) (error 53)",
        MISSING_1_TO_6[1], MISSING_1_TO_6[2],
        "stage 4: c:\\qx\\QXFILE.DAT (qx/QXFILE.DAT): would not be deleted: Is a directory "
        "(error 53)",
        MISSING_1_TO_6[4], MISSING_1_TO_6[5],
        "stage 7: c:\\qx\\callers.tmp (qx/callers.tmp): would not be read: not a regular file "
        "(error 53); nothing would be appended to " +
            LOG_HOST + ", which would be created empty"}},
      {"a hidden stale file and a hidden list",
       [](const TempDir& d, RefusingPermissions&) {
         d.write("qx/DOOR.SYS", "x");
         d.write("qx/CALLERS.TMP", "ab,cd\r\n");
         return setDosAttributes(d, "qx/DOOR.SYS", "0x22") &&
                setDosAttributes(d, "qx/CALLERS.TMP", "0x02");
       },
       {MISSING_1_TO_6[0], MISSING_1_TO_6[1], MISSING_1_TO_6[2], MISSING_1_TO_6[3],
        MISSING_1_TO_6[4],
        "stage 6: c:\\qx\\door.sys (qx/DOOR.SYS): would not be deleted: hidden (user.DOSATTRIB "
        "0x22) (error 53)",
        "stage 7: " + LIST_HOST + ": would be appended to " + LOG_HOST +
            ", which would be created: " + TWO_ITEMS +
            "; but not deleted: hidden (user.DOSATTRIB 0x02) (error 53), so the next run would "
            "append it again"}},
  };
}

struct Drive {
  TempDir dir;
  PosixFileSystem disk{dir.path().string()};
  RefusingPermissions permissions{disk};
};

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

TEST(DryRunTest, WhatItTellsIsWhatTheRunThenDoes) {
  const std::regex deleted(R"(^stage \d: \S+ \((\S+)\): would be deleted$)");
  const std::regex appended(R"(offset (\d+).*?(\d+) bytes with the trailer)");
  for (const DryRunCase& c : cases()) {
    SCOPED_TRACE(c.name);
    Drive drive;
    drive.dir.makeDirectory("qx/work");
    // The real run meets no refusal the dry run was told of: only the host's own count here.
    RefusingPermissions unused(drive.disk);
    if (!c.lay(drive.dir, unused)) continue;
    if (!unused.removeRefused.empty() || !unused.writeRefused.empty() ||
        !unused.createRefused.empty()) {
      continue;
    }
    const Lines lines = dryRun(drive.disk, drive.permissions);
    const std::string logBefore = drive.dir.read("qx/work/CALLERS.LOG");
    const bool logExisted = drive.dir.exists("qx/work/CALLERS.LOG");

    QuietConsole console;
    DosDrive dos(drive.disk);
    TextFiles files(dos);
    CleanupRun(console, dos, files).run();

    for (std::size_t stage = 0; stage < 6; ++stage) {
      std::smatch match;
      if (std::regex_match(lines[stage], match, deleted)) {
        EXPECT_FALSE(drive.dir.exists(match[1].str())) << lines[stage];
      }
    }
    const std::string& merge = lines[6];
    std::smatch match;
    const std::string logAfter = drive.dir.read("qx/work/CALLERS.LOG");
    if (merge.find("then the list would be deleted") != std::string::npos) {
      EXPECT_FALSE(drive.dir.exists("qx/CALLERS.TMP"));
    }
    if (std::regex_search(merge, match, appended)) {
      const auto offset = std::stoul(match[1].str());
      const auto bytes = std::stoul(match[2].str());
      EXPECT_EQ(logAfter.size(), std::max<std::size_t>(offset + bytes, logBefore.size()));
      EXPECT_EQ(logAfter.substr(0, offset), logBefore.substr(0, offset));
    } else if (merge.find("which would be created") != std::string::npos) {
      EXPECT_FALSE(logExisted);
      EXPECT_TRUE(drive.dir.exists("qx/work/CALLERS.LOG"));
    } else {
      EXPECT_EQ(logAfter, logBefore);
    }
  }
}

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
