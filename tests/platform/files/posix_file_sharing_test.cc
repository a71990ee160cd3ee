// File sharing on the real host: a file another process has open is not held alone nor removed,
// another process's open of a held file waits and is seen, and a file made like another has its
// permissions. The other process is a child of the test that holds or opens the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/posix_file_system.h"
#include "support/hang_guard.h"
#include "support/run_error_of.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using test::hostCode;
using test::TempDir;

bool leasesEnabled() {
  std::ifstream enabled("/proc/sys/fs/leases-enable");
  int value = 0;
  return (enabled >> value) && value == 1;
}

// A child that opens `path` (for appending, as a board does) and then waits until it is killed;
// `written` is what it appends once its open has gone through.
class Opener {
 public:
  Opener(const std::filesystem::path& path, const std::string& written) {
    pid_ = fork();
    if (pid_ != 0) return;
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0) _exit(1);
    if (write(fd, written.data(), written.size()) < 0) _exit(1);
    pause();
    _exit(0);
  }
  ~Opener() {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  Opener(const Opener&) = delete;
  Opener& operator=(const Opener&) = delete;

 private:
  pid_t pid_ = -1;
};

class PosixFileSharingTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!leasesEnabled()) GTEST_SKIP() << "the host gives no file leases";
  }
  // Whether some process has `path` open for writing: no read lease can be had then.
  bool openForWriting(const std::string& path) {
    const HostFile probe = host.openFile(path, OpenMode::Read);
    const bool refused = fcntl(probe.handle, F_SETLEASE, F_RDLCK) == -1 && errno == EAGAIN;
    host.closeFile(probe);
    return refused;
  }
  TempDir dir;
  PosixFileSystem host{dir.path().string()};
};

TEST_F(PosixFileSharingTest, AFileAnotherProcessHasOpenIsNeitherHeldNorRemoved) {
  dir.write("qx/STALE.DAT", "stale");
  dir.write("qx/LIST", "a\r\n");
  const Opener stale(dir / "qx/STALE.DAT", "");
  const Opener list(dir / "qx/LIST", "");
  ASSERT_TRUE(
      test::waitUntil([&] { return openForWriting("qx/STALE.DAT") && openForWriting("qx/LIST"); }));
  EXPECT_EQ(hostCode([&] { host.removeFile("qx/STALE.DAT"); }), HostError::IN_USE);
  EXPECT_TRUE(dir.exists("qx/STALE.DAT"));
  EXPECT_EQ(hostCode([&] { host.checkNotInUse("qx/STALE.DAT"); }), HostError::IN_USE);
  const HostFile file = host.openFile("qx/LIST", OpenMode::ReadWrite);
  EXPECT_EQ(hostCode([&] { host.holdAlone(file); }), HostError::IN_USE);
  EXPECT_EQ(host.sharing(file), Sharing::Unknown);
  host.closeFile(file);
}

TEST_F(PosixFileSharingTest, AFileNobodyElseHasOpenIsRemovedAndAHeldOneWaitsForTheRun) {
  dir.write("qx/STALE.DAT", "stale");
  host.checkNotInUse("qx/STALE.DAT");
  host.removeFile("qx/STALE.DAT");
  EXPECT_FALSE(dir.exists("qx/STALE.DAT"));

  dir.write("qx/LIST", "a\r\n");
  const HostFile file = host.openFile("qx/LIST", OpenMode::ReadWrite);
  ASSERT_EQ(host.holdAlone(file), 0);
  EXPECT_EQ(host.sharing(file), Sharing::Alone);
  // The board's open waits for the run; the file holds only what it held.
  const Opener board(dir / "qx/LIST", "b\r\n");
  ASSERT_TRUE(test::waitUntil([&] { return host.sharing(file) == Sharing::Wanted; }));
  std::array<char, 8> bytes{};
  EXPECT_EQ(host.readAt(file, 0, bytes), 3u);
  EXPECT_EQ(host.fileSize(file), 3u);
  host.truncateFile(file, 0);
  EXPECT_TRUE(host.releaseAlone(file));
  ASSERT_TRUE(test::waitUntil([&] { return dir.read("qx/LIST") == "b\r\n"; }));
  EXPECT_EQ(host.sharing(file), Sharing::Unknown);
  host.closeFile(file);
}

TEST_F(PosixFileSharingTest, ARemovedHeldFileIsHeldAgainWhenNobodyElseHasItOpen) {
  dir.write("qx/LIST", "a\r\n");
  const HostFile file = host.openFile("qx/LIST", OpenMode::ReadWrite);
  ASSERT_EQ(host.holdAlone(file), 0);
  host.removeOpenFile("qx/LIST", file);
  EXPECT_FALSE(dir.exists("qx/LIST"));
  EXPECT_TRUE(host.waitAlone(file));
  EXPECT_EQ(host.sharing(file), Sharing::Alone);
  host.closeFile(file);
}

TEST_F(PosixFileSharingTest, AFileMadeLikeAnotherHasItsPermissionsFromTheStart) {
  dir.write("qx/OLD", "");
  ASSERT_EQ(chmod((dir / "qx/OLD").c_str(), 0640), 0);
  const HostFile model = host.openFile("qx/OLD", OpenMode::Read);
  const HostFile made = host.createFileLike("qx/NEW", model);
  struct stat old {};
  struct stat now {};
  ASSERT_EQ(stat((dir / "qx/OLD").c_str(), &old), 0);
  ASSERT_EQ(stat((dir / "qx/NEW").c_str(), &now), 0);
  EXPECT_EQ(now.st_mode & 07777, 0640u);
  EXPECT_EQ(now.st_gid, old.st_gid);
  // A name that leads to another file than the one open is not removed.
  EXPECT_EQ(hostCode([&] { host.removeOpenFile("qx/OLD", made); }), ENOENT);
  EXPECT_TRUE(dir.exists("qx/OLD"));
  host.closeFile(made);
  host.closeFile(model);
}

}  // namespace
}  // namespace vantrel
