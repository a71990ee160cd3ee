// Drives laid out for the dry run, each with the lines it tells of them: stale files and a list,
// a log to be created or ending in a marker, no list, read-only and hidden files, refusals of the
// account, things that are not files.
#pragma once

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dry_run_drive.h"
#include "support/temp_dir.h"

namespace vantrel::test::dry_run_drives {

// Supplies a table of drive layouts, each paired with the text the dry run must print for it. A
// case's lay function writes files, modes and attributes into the temporary directory, and enters
// in the permissions object any refusals that the account is to meet. It has to run before the dry
// run, whose output is then compared with the case's lines. Stage 7 gets most of the variety,
// since its line depends on the list, on the log and on whether the list can be deleted
// afterwards.
inline bool setDosAttributes(const TempDir& dir, const char* relative, const char* value) {
  const std::string path = (dir / relative).string();
  // The value is stored without its terminating zero, and flags of 0 create the attribute or
  // replace it. A file system without user attributes makes this false, which lay passes on.
  return setxattr(path.c_str(), "user.DOSATTRIB", value, std::strlen(value), 0) == 0;
}

// One layout and its expected outcome.
struct DryRunCase {
  const char* name;
  // Lays out the drive, which starts with c:\qx\work and nothing else; false when this file
  // system cannot hold it (no user extended attributes).
  std::function<bool(const TempDir&, RefusingPermissions&)> lay;
  // One line for each of the seven stages, in stage order, whether or not the stage finds anything
  // to do.
  Lines lines;
};

inline std::vector<DryRunCase> cases() {
  return {
      {"stale files and a list",
       [](const TempDir& d, RefusingPermissions&) {
         // The output quotes the name as it stands on the disk, here in lower case, while a
         // missing file is shown in upper case in the host path.
         d.write("qx/qxdoors.dat", "x");
         d.write("qx/QXMESS.DAT", "x");
         d.write("qx/work/QXWHOSON.DAT", "x");
         // The space after the comma, the missing line end in the next case and the trailing
         // blanks in the one after it make no difference: the expected text is TWO_ITEMS for all
         // three.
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
         // Appending starts at the first marker, not at the second or at the end. The old text
         // takes 12 bytes, the two markers 2 and " junk" 5, which gives offset 12 of 19 bytes.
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
         // A read-only list can still be read, so its items would be appended, but it could not be
         // deleted afterwards. The expected line therefore warns that the next run would append
         // them a second time.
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
         // Refusals are errno values keyed by the path relative to the drive, so the account
         // running the tests need not really lack these rights.
         p.removeRefused["qx/DOOR.SYS"] = EACCES;
         // The log is opened first, so its refusal ends stage 7 before the list is read, and the
         // line names the log's error instead of telling what the list holds.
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
         // The log does not exist yet, so it is the refusal to create it that counts. EROFS comes
         // out as error 70, where EACCES and EPERM give 75.
         p.createRefused["qx/work/CALLERS.LOG"] = EROFS;
         return true;
       },
       quietStagesThen("stage 7: c:\\qx\\callers.tmp: would not be read: the log fails first: " +
                       LOG_HOST + ": Read-only file system (error 70)")},
      {"a list the account may not delete",
       [](const TempDir& d, RefusingPermissions& p) {
         d.write("qx/CALLERS.TMP", "ab,cd\r\n");
         // Only the deletion is refused: the append would go ahead, and the line has to warn of
         // the repeat just as it does for a read-only list.
         p.removeRefused["qx/CALLERS.TMP"] = EPERM;
         return true;
       },
       quietStagesThen("stage 7: " + LIST_HOST + ": would be appended to " + LOG_HOST +
                       ", which would be created: " + TWO_ITEMS +
                       "; but not deleted: Operation not permitted (error 75), so the next run "
                       "would append it again")},
      {"things that are not files",
       [](const TempDir& d, RefusingPermissions&) {
         // Directories and the FIFO both give error 53 but are worded differently. A directory in
         // place of the list acts like a missing list: nothing is appended, yet the log would be
         // created empty.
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
         // Both values have bit 0x02 set and both are told as hidden, so the extra 0x20 in the
         // first changes nothing. Being hidden stops a deletion with error 53 but does not stop
         // the list from being read. If the first attribute cannot be set, the second is not tried
         // and the case reports that it cannot be laid out.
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

}  // namespace vantrel::test::dry_run_drives
