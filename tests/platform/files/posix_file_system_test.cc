/*
 * Runs the host file system against a scratch directory on the real kernel and compares what it
 * answers with what the kernel and `std::filesystem` show. Each test plants its entries through
 * `dir`, then acts on the same tree through `host`, with paths relative to that root. Failures are
 * read as numbers through `hostCode`: an errno where the system's own error is passed on, a
 * `HostError` value where the host judged the matter itself. Handles are closed by hand, and
 * several tests read the result back by name after the close.
 */
#include "platform/files/posix_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/non_regular_entries.h"
#include "support/run_error_of.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test::hostCode;
using test::makeSocket;
using test::TempDir;

class PosixFileSystemTest : public testing::Test {
 protected:
  // Must stay declared before `host`, whose initializer takes its root from this directory's path.
  TempDir dir;
  PosixFileSystem host{dir.path().string()};
};

TEST_F(PosixFileSystemTest, ListsNamesUnderTheRootThatTheFilterKeeps) {
  dir.write("qx/QXDOORS.DAT", "");
  dir.write("qx/QXMAIN.DAT", "");
  dir.write("qx/work/callers.log", "");
  dir.write("TOP", "");
  std::vector<std::string> seen;
  // Records each name the filter is shown. `seen` keeps growing with the later listings, so it is
  // compared right after the first one.
  const auto all = [&](std::string_view name) {
    seen.emplace_back(name);
    return true;
  };
  std::vector<std::string> names = host.listDirectory("qx", all);
  // A directory gives its names in no set order, so listings of more than one name are sorted
  // before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"QXDOORS.DAT", "QXMAIN.DAT", "work"}));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, names) << "each name is shown once, without . and ..";
  const auto dat = [](std::string_view name) { return name.ends_with(".DAT"); };
  names = host.listDirectory("qx", dat);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"QXDOORS.DAT", "QXMAIN.DAT"}));
  EXPECT_EQ(host.listDirectory("qx/work", all), std::vector<std::string>{"callers.log"});
  names = host.listDirectory("", all);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"TOP", "qx"}));
  EXPECT_EQ(hostCode([&] { host.listDirectory("nothere", all); }), ENOENT);
  EXPECT_EQ(hostCode([&] { host.listDirectory("TOP", all); }), ENOTDIR);
}

// fileExtent tells which file is open, its length, and where its data has its first hole from
// an offset on: the length when there is none from there, or where the host keeps no holes.
TEST_F(PosixFileSystemTest, FileExtentFindsTheFirstHoleFromAnOffset) {
  dir.write("LOG", std::string(4096, 'a'));
  const HostFile file = host.openFile("LOG", OpenMode::ReadWrite);
  // Data, a hole up to 1 MiB, and 10 bytes more.
  const std::string tail = "0123456789";
  constexpr std::uint64_t TAIL_AT = 1 << 20;
  // Writing past the end leaves the bytes from 4096 to 1048576 unwritten, and the length becomes
  // 1048576 + 10 = 1048586.
  host.writeAt(file, TAIL_AT, std::span(tail.data(), tail.size()));
  const std::uint64_t size = TAIL_AT + tail.size();
  const HostFileSystem::FileExtent whole = host.fileExtent(file, 0);
  EXPECT_EQ(whole.identity, host.attributes("LOG").identity);
  EXPECT_EQ(whole.identity.size, size);
  const bool holesKept = whole.holeAt < size;
  if (holesKept) {
    // Only bounds are checked, as the hole starts at a block border: with blocks larger than 4096
    // bytes it begins later than the last byte of data.
    EXPECT_GE(whole.holeAt, 4096u);
    EXPECT_LT(whole.holeAt, TAIL_AT);
    const std::uint64_t inHole = host.fileExtent(file, 5000).holeAt;
    EXPECT_GE(inHole, 5000u);
    EXPECT_LT(inHole, TAIL_AT);
  }
  // From the tail on there is only data, so the answer is the length. That holds for offsets at or
  // past the end too: size + 100 gives size, not an error and not the offset asked for.
  for (const std::uint64_t from : {TAIL_AT, size - 1, size, size + 100})
    EXPECT_EQ(host.fileExtent(file, from).holeAt, size) << "from " << from;
  host.closeFile(file);
  if (!holesKept) GTEST_SKIP() << "this file system keeps no holes";
}

TEST_F(PosixFileSystemTest, AttributesFollowLinksAndNameNothingWhenBroken) {
  dir.write("FILE", "x");
  dir.makeDirectory("DIR");
  ASSERT_EQ(mkfifo((dir / "PIPE").c_str(), 0666), 0);
  fs::create_symlink("FILE", dir / "TOFILE");
  fs::create_symlink("DIR", dir / "TODIR");
  fs::create_symlink("GONE", dir / "DANGLING");
  fs::create_symlink("LOOP", dir / "LOOP");
  // Takes the bit off the mode. Root could still write the file, so the false expected below has
  // to come from the mode bits, not from trying access.
  fs::permissions(dir / "FILE", fs::perms::owner_write, fs::perm_options::remove);

  struct Case {
    const char* path;
    HostKind kind;
  };
  // Missing covers every way a path can fail to resolve here: no such name, a link to nothing, a
  // link to itself, and a path that goes through a regular file.
  for (const Case& c : {Case{"FILE", HostKind::Regular}, Case{"DIR", HostKind::Directory},
                        Case{"PIPE", HostKind::Other}, Case{"TOFILE", HostKind::Regular},
                        Case{"TODIR", HostKind::Directory}, Case{"DANGLING", HostKind::Missing},
                        Case{"LOOP", HostKind::Missing}, Case{"NONE", HostKind::Missing},
                        Case{"FILE/INSIDE", HostKind::Missing}}) {
    EXPECT_EQ(host.attributes(c.path).kind, c.kind) << c.path;
  }
  EXPECT_FALSE(host.attributes("FILE").ownerWritable);
  EXPECT_FALSE(host.attributes("TOFILE").ownerWritable);
  EXPECT_TRUE(host.attributes("DIR").ownerWritable);
}

TEST_F(PosixFileSystemTest, ReadsDosAttributesFromTheExtendedAttribute) {
  dir.write("F", "");
  const std::string path = (dir / "F").string();
  if (setxattr(path.c_str(), "user.DOSATTRIB", "0x20", 5, 0) != 0) {
    GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
  }
  struct Case {
    std::string value;
    unsigned bits;
  };
  // Values with a NUL inside are built with an explicit length, since a plain literal would end at
  // it. Anything but 0x and hex digits gives 0, and so does 0x123456789: its nine digits need more
  // than 32 bits, and it is not cut down to the low ones.
  const Case cases[] = {
      {std::string("0x21\0", 5), 0x21},
      {std::string("0x2\0junk", 8), 0x02},  // what follows the NUL is not looked at
      {"0x4", 0x04},                        // no NUL at the end
      {"0XA1", 0xa1},
      {"0xff", 0xff},
      {std::string("0x\0", 3), 0},
      {"21", 0},
      {"0x2g", 0},
      {"0x123456789", 0},
      {std::string("\x01\x02\x03", 3), 0},
  };
  for (const Case& c : cases) {
    // Flags of 0 create or replace, so each case overwrites the value before it.
    ASSERT_EQ(setxattr(path.c_str(), "user.DOSATTRIB", c.value.data(), c.value.size(), 0), 0);
    EXPECT_EQ(host.attributes("F").dosAttributes, c.bits) << c.value;
  }
  ASSERT_EQ(removexattr(path.c_str(), "user.DOSATTRIB"), 0);
  EXPECT_EQ(host.attributes("F").dosAttributes, 0u);
  // A link shows the attributes of its target.
  ASSERT_EQ(setxattr(path.c_str(), "user.DOSATTRIB", "0x1", 4, 0), 0);
  fs::create_symlink("F", dir / "L");
  EXPECT_EQ(host.attributes("L").dosAttributes, 0x01u);
}

TEST_F(PosixFileSystemTest, OpensOnlyRegularFilesAndNeverBlocks) {
  dir.write("FILE", "data");
  dir.makeDirectory("DIR");
  ASSERT_EQ(mkfifo((dir / "PIPE").c_str(), 0666), 0);
  makeSocket(dir / "SOCK");
  fs::create_symlink("FILE", dir / "LINK");
  for (OpenMode mode : {OpenMode::Read, OpenMode::ReadWrite}) {
    for (const char* path : {"DIR", "PIPE", "SOCK"}) {
      // The system's own answers would differ by type and mode, such as EISDIR for writing a
      // directory or ENXIO for a socket; one code is expected for all. A pipe with no writer would
      // hang a plain blocking open for reading.
      EXPECT_EQ(hostCode([&] { host.openFile(path, mode); }), HostError::NOT_REGULAR_FILE) << path;
    }
    EXPECT_EQ(hostCode([&] { host.openFile("NONE", mode); }), ENOENT);
    EXPECT_EQ(hostCode([&] { host.openFile("FILE/X", mode); }), ENOTDIR);
    HostFile file = host.openFile("LINK", mode);
    int flags = fcntl(file.handle, F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_EQ(flags & O_ACCMODE, mode == OpenMode::Read ? O_RDONLY : O_RDWR);
    // Close-on-exec keeps the descriptor from passing to a program that the process starts.
    EXPECT_NE(fcntl(file.handle, F_GETFD) & FD_CLOEXEC, 0);
    host.closeFile(file);
  }
}

TEST_F(PosixFileSystemTest, ReadsAndWritesBlocksAtOffsets) {
  dir.write("OLD", "0123456789");
  HostFile file = host.openFile("OLD", OpenMode::ReadWrite);
  EXPECT_EQ(host.fileSize(file), 10u);
  char buffer[8];
  // Only 4 of the 8 bytes asked for lie between offset 6 and the end at 10. A read at the end
  // itself gives 0 and is no error.
  EXPECT_EQ(host.readAt(file, 6, buffer), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(host.readAt(file, 10, buffer), 0u);
  // Replaces the bytes 8 and 9 and adds two more, so the length goes from 10 to 12. The empty
  // write after it changes nothing.
  host.writeAt(file, 8, std::string_view("ABCD"));
  host.writeAt(file, 0, std::string_view(""));
  EXPECT_EQ(host.fileSize(file), 12u);
  // The writeback hint never fails, not even for ranges no file can have.
  host.startWriteback(file, 0, 12);
  host.startWriteback(file, ~std::uint64_t{0}, 512);
  host.startWriteback(HostFile{}, 0, 512);
  host.syncFile(file);
  host.closeFile(file);
  EXPECT_EQ(dir.read("OLD"), "01234567ABCD");
  // Closed means released: the handle is gone.
  EXPECT_EQ(fcntl(file.handle, F_GETFD), -1);
  // `file` still carries the old number. This has to come before the next open, which could be
  // given the same number and would then be closed instead.
  EXPECT_EQ(hostCode([&] { host.closeFile(file); }), EBADF);
  HostFile readOnly = host.openFile("OLD", OpenMode::Read);
  EXPECT_EQ(hostCode([&] { host.writeAt(readOnly, 0, std::string_view("x")); }), EBADF);
  host.closeFile(readOnly);
}

TEST_F(PosixFileSystemTest, CreatesOnlyNewFiles) {
  dir.makeDirectory("qx");
  // The mask belongs to the whole process, so it is set only around the creation. With 022 the new
  // file is expected to have mode 0644, whatever mask the test was started with.
  mode_t old = umask(022);
  HostFile file = host.createFile("qx/NEW.LOG");
  umask(old);
  EXPECT_EQ(host.fileSize(file), 0u);
  host.writeAt(file, 0, std::string_view("line\r\n"));
  host.closeFile(file);
  host.syncDirectory("qx");
  EXPECT_EQ(dir.read("qx/NEW.LOG"), "line\r\n");
  EXPECT_EQ(fs::status(dir / "qx/NEW.LOG").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  EXPECT_EQ(hostCode([&] { host.createFile("qx/NEW.LOG"); }), EEXIST);
  EXPECT_EQ(hostCode([&] { host.createFile("work/NEW.LOG"); }), ENOENT);
  EXPECT_EQ(hostCode([&] { host.syncDirectory("work"); }), ENOENT);
}

TEST_F(PosixFileSystemTest, RemovesALinkNotItsTarget) {
  dir.write("REAL", "kept");
  fs::create_symlink("REAL", dir / "LINK");
  host.removeFile("LINK");
  EXPECT_FALSE(dir.exists("LINK"));
  EXPECT_EQ(dir.read("REAL"), "kept");
  // The first removal took the link's name away, so a second finds nothing and reports it.
  EXPECT_EQ(hostCode([&] { host.removeFile("LINK"); }), ENOENT);
}

// The file size limit makes the kernel store only what fits below it: a write that crosses it
// is short, a write beyond it is refused.
TEST_F(PosixFileSystemTest, AWriteThatStoresLessIsShort) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process when a write goes over the limit; ignored, the write
  // fails with EFBIG instead.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard one stays, so the old value can be set again without
  // privilege.
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  HostFile file = host.createFile("BIG");
  std::string block(600, 'x');
  // The codes are kept and checked only after the limit is restored, since it applies to every
  // file the process writes, the test's own output included.
  int first = hostCode([&] { host.writeAt(file, 0, block); });
  // Bytes 600 to 1199 are asked for and the limit is 1000, so 400 are stored. The write at 1000
  // has no room at all, and the file ends at 600 + 400 = 1000 bytes.
  int crossing = hostCode([&] { host.writeAt(file, 600, block); });
  int beyond = hostCode([&] { host.writeAt(file, 1000, block); });
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  host.closeFile(file);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(crossing, HostError::SHORT_WRITE);
  EXPECT_EQ(beyond, EFBIG);
  EXPECT_EQ(fs::file_size(dir / "BIG"), 1000u);
}

}  // namespace
}  // namespace vantrel
