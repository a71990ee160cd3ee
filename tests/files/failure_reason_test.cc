// Why a file operation failed: every failure of deletion and of the channels names the file as the
// program gave it, the host path it led to, and the host's words (or the program's) for what
// went wrong; the file simply not being in its directory is marked as such.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "doubles/faulty_file_system.h"
#include "files/files.h"
#include "platform/files/posix_file_system.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using test::FaultyFileSystem;
using test::TempDir;
using Call = FaultyFileSystem::Call;

// What a raised RunError must hold. hostPath is relative to the root of the host file system: the
// parts found there keep the host's spelling, and the first part not found is given in capitals
// and ends the path. With only a directory Qx present, c:\qx\work\qxwhoson.dat gives Qx/WORK.
struct Expected {
  int number;
  std::string dosPath;
  std::string hostPath;
  std::string text;
  // True when the directory was found but the file itself was not in it; a missing directory gives
  // the same number 53 on deletion but leaves this false.
  bool fileMissing;
};

// One temporary directory with the whole stack over it. The members are built in the order
// declared, each over an earlier one, and destroyed in reverse, so the order must stay. A fault
// armed on host reaches the drive and the channels alike, while dir works past it and uses up no
// counted call.
struct Drive {
  TempDir dir;
  PosixFileSystem disk{dir.path().string()};
  FaultyFileSystem host{disk};
  DosDrive drive{host};
  TextFiles files{drive};

  // Writes the value without a terminating null, on the real disk and past host. Any failure of
  // setxattr gives false, which the table takes to mean that the file system keeps no user
  // attributes.
  bool setDosAttributes(const char* relative, const char* value) {
    const std::string path = (dir / relative).string();
    return setxattr(path.c_str(), "user.DOSATTRIB", value, std::strlen(value), 0) == 0;
  }
};

// Runs `operation` and checks the RunError it must raise.
void expectFailure(const std::function<void()>& operation, const Expected& expected) {
  try {
    operation();
    ADD_FAILURE() << "no failure";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), expected.number);
    // ASSERT leaves this function here, since the lines below follow the pointer. The remaining
    // checks are EXPECT, so one run shows every part that differs.
    ASSERT_NE(error.reason(), nullptr);
    EXPECT_EQ(error.reason()->dosPath, expected.dosPath);
    EXPECT_EQ(error.reason()->hostPath, expected.hostPath);
    EXPECT_EQ(error.reason()->text, expected.text);
    EXPECT_EQ(error.reason()->fileMissing, expected.fileMissing);
  }
}

struct DeletionCase {
  const char* name;
  std::function<bool(Drive&)> prepare;  // false: no user extended attributes on this file system
  const char* path;
  Expected expected;
};

// The number alone cannot tell these cases apart, as 53 stands for a missing file, a missing
// directory, a hidden file and a FIFO alike; the host path and the text carry the difference.
TEST(FailureReasonTest, DeletionTellsWhyNothingWasDeleted) {
  const DeletionCase cases[] = {
      {"file missing from its directory",
       [](Drive& d) { return d.dir.makeDirectory("qx"), true; },
       "c:\\qx\\qxdoors.dat",
       {53, "c:\\qx\\qxdoors.dat", "qx/QXDOORS.DAT", "No such file or directory", true}},
      {"directory missing: the run started elsewhere",
       [](Drive&) { return true; },
       "c:\\qx\\qxdoors.dat",
       {53, "c:\\qx\\qxdoors.dat", "QX", "No such file or directory", false}},
      {"a lower directory missing",
       [](Drive& d) { return d.dir.makeDirectory("Qx"), true; },
       "c:\\qx\\work\\qxwhoson.dat",
       {53, "c:\\qx\\work\\qxwhoson.dat", "Qx/WORK", "No such file or directory", false}},
      {"a file where the directory should be",
       [](Drive& d) { return d.dir.write("qx", "x"), true; },
       "c:\\qx\\door.sys",
       {53, "c:\\qx\\door.sys", "qx", "Not a directory", false}},
      {"read-only by its mode",
       [](Drive& d) {
         d.dir.write("qx/QXMESS.DAT", "x");
         // 0444 takes away the owner's write bit. On the host a removal needs write permission on
         // the directory, not on the file, so the refusal has to come from the deletion itself.
         EXPECT_EQ(chmod((d.dir / "qx/QXMESS.DAT").c_str(), 0444), 0);
         return true;
       },
       "c:\\qx\\QXMESS.DAT",
       {75, "c:\\qx\\QXMESS.DAT", "qx/QXMESS.DAT", "read-only (no owner write permission)", false}},
      {"read-only by its DOS attributes",
       [](Drive& d) {
         d.dir.write("qx/QXMESS.DAT", "x");
         // 0x21 is 0x20 (archive) with 0x01 (read-only). The mode is left alone, so the reason has
         // to come from the attribute.
         return d.setDosAttributes("qx/QXMESS.DAT", "0x21");
       },
       "c:\\qx\\QXMESS.DAT",
       {75, "c:\\qx\\QXMESS.DAT", "qx/QXMESS.DAT", "read-only (user.DOSATTRIB 0x21)", false}},
      {"hidden",
       [](Drive& d) {
         d.dir.write("qx/door.sys", "x");
         return d.setDosAttributes("qx/door.sys", "0x22");
       },
       "c:\\qx\\door.sys",
       {53, "c:\\qx\\door.sys", "qx/door.sys", "hidden (user.DOSATTRIB 0x22)", false}},
      {"system",
       [](Drive& d) {
         d.dir.write("qx/door.sys", "x");
         return d.setDosAttributes("qx/door.sys", "0x04");
       },
       "c:\\qx\\door.sys",
       {53, "c:\\qx\\door.sys", "qx/door.sys", "system (user.DOSATTRIB 0x04)", false}},
      {"a directory under the name",
       [](Drive& d) { return d.dir.makeDirectory("qx/QXFILE.DAT"), true; },
       "c:\\qx\\QXFILE.DAT",
       {53, "c:\\qx\\QXFILE.DAT", "qx/QXFILE.DAT", "Is a directory", false}},
      {"a FIFO under the name",
       [](Drive& d) {
         d.dir.makeDirectory("qx");
         EXPECT_EQ(mkfifo((d.dir / "qx/QXMAIN.DAT").c_str(), 0644), 0);
         return true;
       },
       "c:\\qx\\qxmain.dat",
       {53, "c:\\qx\\qxmain.dat", "qx/QXMAIN.DAT", "not a regular file (a FIFO, socket or device)",
        false}},
      {"the host refuses the removal",
       [](Drive& d) {
         d.dir.write("qx/work/QXWHOSON.DAT", "x");
         d.host.failCall(Call::RemoveFile, 1, EACCES);
         return true;
       },
       "c:\\qx\\work\\qxwhoson.dat",
       {75, "c:\\qx\\work\\qxwhoson.dat", "qx/work/QXWHOSON.DAT", "Permission denied", false}},
      {"the file went between listing and removal",
       [](Drive& d) {
         d.dir.write("qx/DOOR.SYS", "x");
         // ENOENT from the removal counts as the file missing, although the listing had just shown
         // it, so fileMissing is true here as in the first case.
         d.host.failCall(Call::RemoveFile, 1, ENOENT);
         return true;
       },
       "c:\\qx\\door.sys",
       {53, "c:\\qx\\door.sys", "qx/DOOR.SYS", "No such file or directory", true}},
      {"the directory cannot be read",
       [](Drive& d) {
         d.dir.write("qx/DOOR.SYS", "x");
         // The first listing is of the root and finds qx; the second is of qx itself. Failing the
         // second therefore gives qx as the host path.
         d.host.failCall(Call::ListDirectory, 2, EIO);
         return true;
       },
       "c:\\qx\\door.sys",
       {57, "c:\\qx\\door.sys", "qx", "Input/output error", false}},
      {"a bad name",
       [](Drive&) { return true; },
       "c:\\qx\\a+b.dat",
       {64, "c:\\qx\\a+b.dat", "", "Bad file name", false}},
  };
  for (const DeletionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Drive d;
    if (!c.prepare(d)) {
      // GTEST_SKIP would leave the whole test and drop the cases still to come, so a case that
      // cannot be set up is only printed.
      std::cout << "[ SKIPPED  ] " << c.name << ": no user extended attributes here\n";
      continue;
    }
    expectFailure([&] { deleteFile(d.drive, d.files, c.path); }, c.expected);
  }
}

TEST(FailureReasonTest, DeletionOfAnOpenFileSaysSo) {
  Drive d;
  d.dir.write("qx/CALLERS.TMP", "a\r\n");
  // The channel is opened in the same TextFiles that deleteFile is given, which is how the
  // deletion learns that the file is in use.
  d.files.openForInput("c:\\qx\\callers.tmp", 1);
  expectFailure(
      [&] { deleteFile(d.drive, d.files, "c:\\qx\\callers.tmp"); },
      {55, "c:\\qx\\callers.tmp", "qx/CALLERS.TMP", "open on a channel of this run", false});
}

// prepare runs outside expectFailure, so a RunError raised while setting up fails the test instead
// of passing for the expected one.
struct ChannelCase {
  const char* name;
  std::function<void(Drive&)> prepare;
  std::function<void(Drive&)> operation;
  Expected expected;
};

const char* const LOG = "c:\\qx\\work\\callers.log";
const char* const TMP = "c:\\qx\\callers.tmp";

TEST(FailureReasonTest, ChannelsTellTheirFileAndTheHostsWords) {
  // Long enough that writeLine itself has to write to the host. The cases using it close nothing,
  // so the failure must come out of the operation before any close.
  const std::string block(600, 'x');
  const ChannelCase cases[] = {
      {"log refused by the host",
       [](Drive& d) {
         d.dir.write("qx/work/CALLERS.LOG", "old\r\n");
         d.host.failCall(Call::OpenFile, 1, EACCES);
       },
       [](Drive& d) { d.files.openForAppend(LOG, 2); },
       {75, LOG, "qx/work/CALLERS.LOG", "Permission denied", false}},
      {"log read-only",
       [](Drive& d) {
         d.dir.write("qx/work/callers.log", "old\r\n");
         chmod((d.dir / "qx/work/callers.log").c_str(), 0444);
       },
       [](Drive& d) { d.files.openForAppend(LOG, 2); },
       {75, LOG, "qx/work/callers.log", "read-only (no owner write permission)", false}},
      {"log's directory missing",
       [](Drive& d) { d.dir.makeDirectory("qx"); },
       [](Drive& d) { d.files.openForAppend(LOG, 2); },
       {76, LOG, "qx/WORK", "No such file or directory", false}},
      {"log cannot be created",
       [](Drive& d) {
         d.dir.makeDirectory("qx/work");
         d.host.failCall(Call::CreateFile, 1, EROFS);
       },
       [](Drive& d) { d.files.openForAppend(LOG, 2); },
       {70, LOG, "qx/work/CALLERS.LOG", "Read-only file system", false}},
      {"log's end cannot be read",
       [](Drive& d) {
         d.dir.write("qx/work/CALLERS.LOG", "old\r\n");
         // Opening for append reads the end of the existing log, so this first read fails inside
         // openForAppend, before anything is written.
         d.host.failCall(Call::ReadAt, 1, EIO);
       },
       [](Drive& d) { d.files.openForAppend(LOG, 2); },
       {57, LOG, "qx/work/CALLERS.LOG", "Input/output error", false}},
      {"list missing from its directory",
       [](Drive& d) { d.dir.makeDirectory("qx"); },
       [](Drive& d) { d.files.openForInput(TMP, 1); },
       {53, TMP, "qx/CALLERS.TMP", "No such file or directory", true}},
      {"list a directory",
       [](Drive& d) { d.dir.makeDirectory("qx/callers.tmp"); },
       [](Drive& d) { d.files.openForInput(TMP, 1); },
       {53, TMP, "qx/callers.tmp", "not a regular file", false}},
      {"list cannot be read",
       [](Drive& d) {
         d.dir.write("qx/CALLERS.TMP", "a,b\r\n");
         d.host.failCall(Call::ReadAt, 1, EIO);
       },
       [](Drive& d) {
         d.files.openForInput(TMP, 1);
         // Opening and the look for the end are one operation: whichever of them makes the first
         // read, the reason must name the list.
         d.files.isAtEnd(1);
       },
       {57, TMP, "qx/CALLERS.TMP", "Input/output error", false}},
      {"log's disk full while writing",
       [](Drive& d) {
         d.dir.makeDirectory("qx/work");
         d.host.failCall(Call::WriteAt, 1, ENOSPC);
       },
       [&](Drive& d) {
         d.files.openForAppend(LOG, 2);
         d.files.writeLine(2, block);
       },
       {61, LOG, "qx/work/CALLERS.LOG", "No space left on device", false}},
      {"log's block taken in part",
       [](Drive& d) {
         d.dir.makeDirectory("qx/work");
         // The first write stores only 100 bytes. A short write brings no errno, so there are no
         // host words to repeat and the text is the program's own.
         d.host.shortWrite(1, 100);
       },
       [&](Drive& d) {
         d.files.openForAppend(LOG, 2);
         d.files.writeLine(2, block);
       },
       {61, LOG, "qx/work/CALLERS.LOG", "the disk took only part of a block (disk full)", false}},
      {"log's sync fails at close",
       [](Drive& d) {
         d.dir.makeDirectory("qx/work");
         d.host.failCall(Call::SyncFile, 1, EIO);
       },
       [](Drive& d) {
         d.files.openForAppend(LOG, 2);
         d.files.writeLine(2, "a");
         d.files.closeAll();
       },
       {57, LOG, "qx/work/CALLERS.LOG", "Input/output error", false}},
  };
  for (const ChannelCase& c : cases) {
    SCOPED_TRACE(c.name);
    Drive d;
    c.prepare(d);
    expectFailure([&] { c.operation(d); }, c.expected);
  }
}

TEST(FailureReasonTest, AFailureOfTheProgramsOwnGetsItsWordsAndKeepsThem) {
  RunError error(err::FILE_NOT_FOUND);
  EXPECT_EQ(error.reason(), nullptr);
  error.withReason("the list grew during the merge").withHostPath("qx/CALLERS.TMP");
  // What was said first stays: the callers around only fill in what is missing.
  error.withReason("File not found").withHostPath("elsewhere").withDosPath(TMP);
  ASSERT_NE(error.reason(), nullptr);
  EXPECT_EQ(error.reason()->text, "the list grew during the merge");
  EXPECT_EQ(error.reason()->hostPath, "qx/CALLERS.TMP");
  // The first chain gave no DOS path, so the second one fills it in, while its text and host path
  // come too late.
  EXPECT_EQ(error.reason()->dosPath, TMP);
  // The flag is not derived from the number: FILE_NOT_FOUND alone does not mark the file as
  // missing.
  EXPECT_FALSE(error.reason()->fileMissing);
}

}  // namespace
}  // namespace vantrel
