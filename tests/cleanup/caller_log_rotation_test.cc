// Whole runs over a real temporary drive while a rotation changes callers.log during the merge:
// truncated in place, renamed away, or with a hole punched in what was written. The log holds no
// zeros where the earlier blocks were, the list is kept, standard error says why, and the next run
// appends the list again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "racing_board.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using namespace test::racing_board;

using test::TempDir;

// Whether the temporary directory's file system punches holes that SEEK_HOLE finds.
bool holesArePunched(const TempDir& dir) {
  const std::string path = (dir / "sparse").string();
  const int fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string data(1 << 17, 'x');
  const bool punched =
      pwrite(fd, data.data(), data.size(), 0) == static_cast<ssize_t>(data.size()) &&
      fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 1 << 16) == 0 &&
      lseek(fd, 0, SEEK_HOLE) == 0;
  close(fd);
  unlink(path.c_str());
  return punched;
}

// A rotation of callers.log while the merge writes it: truncated in place (copytruncate), so that
// the later blocks go to its new end, also where appending started at an end-of-file marker;
// truncated after the last write; renamed away, with or without a new log in its place; or a
// hole punched in what was written. The log holds no zeros where the earlier blocks were; the
// list is kept, the stage fails and standard error says why, with or without the overlapping
// layer; the next run appends the list again.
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
  // Appending starts at 65536 in both; the 150th write is the block at 149 * 512 of the text.
  const std::string oldWithMarker = old + "\x1a" + "tail";
  const std::string fromWrite150 = block.substr(149 * CHANNEL_BUFFER_BYTES);
  const std::string head = "vantrel: c:\\qx\\work\\callers.log (qx/work/CALLERS.LOG): ";
  const std::string shortened = head + "it is " + std::to_string(fromWrite150.size()) +
                                " bytes long where its writing left " +
                                std::to_string(old.size() + block.size()) +
                                ": it was shortened or written to while it was written (error 75)";
  struct Case {
    const char* name;
    const std::string& before;
    Call when;  // the first call of this kind runs the change, or the 150th write
    bool needsHoles;
    std::function<void(Board&)> change;
    std::optional<std::string> logAfter;  // nullopt: no callers.log
    std::string error;
  };
  const auto truncate = [](Board& b) { std::filesystem::resize_file(b.dir / LOG, 0); };
  const auto rename = [](Board& b) {
    std::filesystem::rename(b.dir / LOG, b.dir / "qx/work/CALLERS.1");
  };
  // The second 64 KiB of the log, the first of what the merge wrote, punched out once written.
  const auto punch = [](Board& b) {
    const int fd = open((b.dir / LOG).c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 1 << 16, 1 << 16), 0);
    close(fd);
  };
  std::string punched = old + block;
  punched.replace(1 << 16, 1 << 16, std::string(1 << 16, '\0'));
  const Case cases[] = {
      {"truncated while written", old, Call::WriteAt, false, truncate, fromWrite150, shortened},
      {"truncated while written, the log ending in a marker", oldWithMarker, Call::WriteAt, false,
       truncate, fromWrite150, shortened},
      {"truncated after the last write", old, Call::SyncFile, false, truncate, "",
       head + "it is 0 bytes long where its writing left " +
           std::to_string(old.size() + block.size()) +
           ": it was shortened or written to while it was written (error 75)"},
      {"renamed away", old, Call::WriteAt, false, rename, std::nullopt,
       head + "it was renamed or replaced while it was written (error 75)"},
      {"renamed, a new log in its place", old, Call::WriteAt, false,
       [&](Board& b) {
         rename(b);
         b.dir.write(LOG, "");
       },
       "", head + "it was renamed or replaced while it was written (error 75)"},
      {"a hole punched in what was written", old, Call::SyncFile, true, punch, punched,
       head + "it has a hole at offset 65536, inside what was written from offset 65536: it was "
              "changed from outside while it was written (error 75)"},
  };
  for (const bool overlapping : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (overlapping ? ", overlapping" : ""));
      Board board(overlapping);
      if (c.needsHoles && !holesArePunched(board.dir)) {
        std::cout << "skipped (this file system punches no holes): " << c.name << "\n";
        continue;
      }
      board.dir.write(LOG, c.before);
      board.dir.write(TMP, list);
      board.host.beforeCall(c.when, c.when == Call::WriteAt ? 150 : 1, [&] { c.change(board); });
      const Board::Run run = board.run();
      EXPECT_FALSE(run.merged);
      EXPECT_EQ(run.errors, Lines{c.error});
      EXPECT_EQ(board.dir.read(TMP), list);
      const std::optional<std::string> log =
          board.dir.exists(LOG) ? std::optional(board.dir.read(LOG)) : std::nullopt;
      EXPECT_EQ(log, c.logAfter);

      // The next run appends the list again to what is callers.log now, and deletes it.
      board.host.reset();
      const std::string before = log.value_or("");
      const Board::Run again = board.run();
      EXPECT_TRUE(again.merged);
      EXPECT_EQ(again.errors, Lines{});
      EXPECT_EQ(board.dir.read(LOG), before + block);
      EXPECT_FALSE(board.dir.exists(TMP));
    }
  }
}

}  // namespace
}  // namespace vantrel
