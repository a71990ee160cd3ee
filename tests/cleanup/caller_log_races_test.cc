// Whole runs over a real temporary drive while something else changes callers.tmp or callers.log
// during the merge: the board appending a record as the list is deleted, a rotation truncating
// or renaming the log. No record is lost or hidden: it comes back in callers.tmp, or the list is
// kept and the next run appends it again, and standard error says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "cleanup/cleanup.h"
#include "doubles/call_log_file_system.h"
#include "doubles/faulty_file_system.h"
#include "doubles/recording_console.h"
#include "files/overlap/overlapping_file_system.h"
#include "platform/files/posix_file_system.h"
#include "platform/process/thread_name.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using test::FaultyFileSystem;
using test::TempDir;
using Call = FaultyFileSystem::Call;
using Lines = std::vector<std::string>;

const std::string TMP = "qx/CALLERS.TMP";
const std::string LOG = "qx/work/CALLERS.LOG";
const std::string TRAILER = std::string(34, '*') + "\r\nCallers.tmp found, appended above\r\n" +
                            std::string(34, '*') + "\r\n" + std::string(60, '_') + "\r\n";

class RecordingStandardError final : public StandardError {
 public:
  Lines lines;
  void writeLine(std::string_view line) override { lines.emplace_back(line); }
};

// A drive with the board's directories and none of the stale files: from row 7 on, all is the
// merge's. `overlapping`: through the overlapping host layer, as the program runs.
// The test itself plays the board, in the run's own process: on a drive without leases, so
// that its appends never wait for the run.
struct Board {
  explicit Board(bool overlapping = false)
      : drive(overlapping ? static_cast<HostFileSystem&>(layer) : host) {
    dir.makeDirectory("qx/work");
    host.withoutLeases();
  }

  // Whether a run reported the merge done, and the failure reasons it told.
  struct Run {
    bool merged = false;
    Lines errors;
  };
  Run run() {
    test::RecordingConsole console;
    RecordingStandardError errors;
    FailureReasonWriter reasons(errors);
    CleanupRun(console, drive, files, reasons).run();
    const auto& calls = console.calls;
    const bool merged =
        std::find(calls.begin(), calls.end(),
                  "print callers.tmp found, appending to callers.log") != calls.end();
    return {merged, errors.lines};
  }
  void append(const std::string& file, const std::string& bytes) const {
    std::ofstream(dir / file, std::ios::binary | std::ios::app) << bytes;
  }

  TempDir dir;
  PosixFileSystem disk{dir.path().string()};
  test::CallLogFileSystem logged{disk};
  FaultyFileSystem host{logged};
  // Rings of a few blocks, which the list fills as it is read again for what is put back.
  OverlappingFileSystem layer{host, 4, nameThisThread};
  DosDrive drive;
  TextFiles files{drive};
};

// The board appends to callers.tmp after the merge has checked it and just before it is deleted;
// it may also start a new callers.tmp once the old one is gone. What it appended comes back in
// callers.tmp (at the end of the new one), for the next run, and this run's block is whole; also
// through the overlapping layer, whose threads take over a list or a log of more than a block.
TEST(CallerLogRacesTest, ARecordAppendedAsTheListIsDeletedComesBackInTheList) {
  struct Case {
    const char* name;
    std::string late;
    bool newList;  // the board makes a new callers.tmp right after the deletion
    std::string listAfter;
    std::string linesNextRun;
  };
  const std::string longLate = std::string(700, 'L') + "\r\n";  // more than a block
  const Case cases[] = {
      {"a record", "LATE,ONE\r\n", false, "LATE,ONE\r\n", "LATE\r\nONE\r\n"},
      {"more than a block", longLate, false, longLate, longLate},
      {"a new list made meanwhile", "LATE\r\n", true, "NEW\r\nLATE\r\n", "NEW\r\nLATE\r\n"},
  };
  for (const bool overlapping : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (overlapping ? ", overlapping" : ""));
      Board board(overlapping);
      board.dir.write(LOG, "OLD\r\n");
      board.dir.write(TMP, "A,B\r\n");
      // The list is the run's only deletion; the log's opening asks for the first length.
      board.host.beforeCall(Call::RemoveFile, 1, [&] { board.append(TMP, c.late); });
      bool madeNew = false;
      if (c.newList) {
        board.host.beforeCall(Call::FileSize, 2, [&] {
          madeNew = !board.dir.exists(TMP);
          board.dir.write(TMP, "NEW\r\n");
        });
      }
      const Board::Run run = board.run();
      EXPECT_TRUE(run.merged);
      EXPECT_EQ(run.errors, Lines{});
      EXPECT_EQ(madeNew, c.newList) << "the hook runs once callers.tmp is gone";
      EXPECT_EQ(board.dir.read(LOG), "OLD\r\nA\r\nB\r\n" + TRAILER);
      EXPECT_EQ(board.dir.read(TMP), c.listAfter);
      // A list the run created is on the disk with its name, as the log is.
      EXPECT_EQ(board.host.calls(Call::SyncFile), 2);
      EXPECT_EQ(board.host.calls(Call::SyncDirectory), c.newList ? 0 : 1);
      // The channels ask for their files to be read and written in blocks; putting back does not.
      const std::vector<test::CallLogFileSystem::FileRequest> requests = {
          {LOG, FileUse::writing(CHANNEL_BUFFER_BYTES), 2},
          {TMP, FileUse::reading(CHANNEL_BUFFER_BYTES, EOF_MARKER), 0}};
      EXPECT_EQ(board.logged.requests(), requests);

      board.host.reset();
      EXPECT_TRUE(board.run().merged);
      EXPECT_EQ(board.dir.read(LOG), "OLD\r\nA\r\nB\r\n" + TRAILER + c.linesNextRun + TRAILER);
      EXPECT_FALSE(board.dir.exists(TMP));
    }
  }
}

// Late bytes go back by appending: a record the board adds to the new callers.tmp between the
// put-back's opening and its write stays whole, before the late one; a callers.tmp made for them
// has the permissions of the one it replaces (0600: the callers' names stay the board's own).
TEST(CallerLogRacesTest, LateBytesGoBackAtTheEndOfTheListAsItIsAndWithItsPermissions) {
  for (const bool newList : {true, false}) {
    SCOPED_TRACE(newList ? "into the board's new list" : "into a list made for them");
    Board board;
    board.dir.write(LOG, "OLD\r\n");
    board.dir.write(TMP, "A,B\r\n");
    std::filesystem::permissions(
        board.dir / TMP, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    board.host.beforeCall(Call::RemoveFile, 1, [&] { board.append(TMP, "LATE\r\n"); });
    // The put-back's one write: the board makes its list just before, or appends to it.
    board.host.beforeCall(Call::WriteAt, 2, [&] {
      if (newList) board.append(TMP, "NEWER\r\n");
    });
    if (newList) {
      board.host.beforeCall(Call::FileSize, 2, [&] { board.append(TMP, "NEW\r\n"); });
    }
    const Board::Run run = board.run();
    EXPECT_TRUE(run.merged);
    EXPECT_EQ(run.errors, Lines{});
    EXPECT_EQ(board.dir.read(TMP), newList ? "NEW\r\nNEWER\r\nLATE\r\n" : "LATE\r\n");
    if (!newList) {
      EXPECT_EQ(std::filesystem::status(board.dir / TMP).permissions(),
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
  }
}

// When the list cannot be looked at again after its deletion, nothing tells what reached it: it
// is put back whole and the stage fails, so the next run appends it again. When what came cannot
// be put back, the stage fails and says so.
TEST(CallerLogRacesTest, ALateRecordThatCannotBeToldOrKeptFailsTheStage) {
  const std::string reasonHead = "vantrel: c:\\qx\\callers.tmp (qx/CALLERS.TMP): ";
  struct Case {
    const char* name;
    std::function<void(Board&)> arm;
    bool listKept;
    std::string error;
  };
  const Case cases[] = {
      {"its length unknown", [](Board& b) { b.host.failCall(Call::FileSize, 2, EIO); }, true,
       reasonHead +
           "after its deletion its length could not be looked at again (Input/output error): put "
           "back whole for the next run (error 57)"},
      {"no room for a new list",
       [](Board& b) {
         b.host.beforeCall(Call::RemoveFile, 1, [&b] { b.append(TMP, "LATE\r\n"); });
         b.host.failCall(Call::CreateFile, 1, ENOSPC);
       },
       false,
       reasonHead +
           "6 bytes that reached it during its deletion could not be put back: No space left on "
           "device (error 67)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.dir.write(LOG, "OLD\r\n");
    board.dir.write(TMP, "A,B\r\n");
    c.arm(board);
    const Board::Run run = board.run();
    EXPECT_FALSE(run.merged);
    EXPECT_EQ(run.errors, Lines{c.error});
    EXPECT_EQ(board.dir.read(LOG), "OLD\r\nA\r\nB\r\n" + TRAILER);
    EXPECT_EQ(board.dir.exists(TMP), c.listKept);
    if (c.listKept) {
      EXPECT_EQ(board.dir.read(TMP), "A,B\r\n");
    }
  }
}

// Whether the temporary directory's file system keeps holes that SEEK_HOLE finds.
bool holesAreKept(const TempDir& dir) {
  const std::string path = (dir / "sparse").string();
  const int fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool kept = pwrite(fd, "x", 1, 1 << 20) == 1 && lseek(fd, 0, SEEK_HOLE) == 0;
  close(fd);
  unlink(path.c_str());
  return kept;
}

// A rotation of callers.log while the merge writes it: truncated in place (copytruncate), so that
// the later blocks land behind a hole; truncated after the last write; renamed away, with or
// without a new log in its place. The list is kept, the stage fails and standard error says
// why; the next run appends the list again.
TEST(CallerLogRacesTest, ALogTruncatedOrRenamedDuringTheMergeKeepsTheList) {
  std::string list;
  std::string lines;
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "Caller number " + std::to_string(10000 + i);
    list += "\"" + name + "\",\"Arlington, VA\",12-22-2026,22:40,9600,1\r\n";
    lines += name + "\r\nArlington, VA\r\n12-22-2026\r\n22:40\r\n9600\r\n1\r\n";
  }
  const std::string block = lines + TRAILER;
  const std::string old = std::string(65534, 'o') + "\r\n";
  const std::string head = "vantrel: c:\\qx\\work\\callers.log (qx/work/CALLERS.LOG): ";
  struct Case {
    const char* name;
    Call when;  // the first call of this kind runs the change, or the 150th write
    bool needsHoles;
    std::function<void(Board&)> change;
    std::string error;
  };
  const auto truncate = [](Board& b) { std::filesystem::resize_file(b.dir / LOG, 0); };
  const auto rename = [](Board& b) {
    std::filesystem::rename(b.dir / LOG, b.dir / "qx/work/CALLERS.1");
  };
  const Case cases[] = {
      {"truncated while written", Call::WriteAt, true, truncate,
       head + "it has a hole at offset 65536, inside what was written from offset 65536: it was "
              "shortened while it was written (error 75)"},
      {"truncated after the last write", Call::SyncFile, false, truncate,
       head + "it is 0 bytes long where its writing left " +
           std::to_string(old.size() + block.size()) +
           ": it was shortened or written to while it was written (error 75)"},
      {"renamed away", Call::WriteAt, false, rename,
       head + "it was renamed or replaced while it was written (error 75)"},
      {"renamed, a new log in its place", Call::WriteAt, false,
       [&](Board& b) {
         rename(b);
         b.dir.write(LOG, "");
       },
       head + "it was renamed or replaced while it was written (error 75)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    if (c.needsHoles && !holesAreKept(board.dir)) {
      std::cout << "skipped (this file system keeps no holes): " << c.name << "\n";
      continue;
    }
    board.dir.write(LOG, old);
    board.dir.write(TMP, list);
    board.host.beforeCall(c.when, c.when == Call::WriteAt ? 150 : 1, [&] { c.change(board); });
    const Board::Run run = board.run();
    EXPECT_FALSE(run.merged);
    EXPECT_EQ(run.errors, Lines{c.error});
    EXPECT_EQ(board.dir.read(TMP), list);

    // The next run appends the list again to what is callers.log now, and deletes it.
    board.host.reset();
    const std::string before = board.dir.exists(LOG) ? board.dir.read(LOG) : "";
    const Board::Run again = board.run();
    EXPECT_TRUE(again.merged);
    EXPECT_EQ(again.errors, Lines{});
    EXPECT_EQ(board.dir.read(LOG), before + block);
    EXPECT_FALSE(board.dir.exists(TMP));
  }
}

}  // namespace
}  // namespace vantrel
