// A run as root on a drive the board's account owns, while that account swaps the stale files'
// names between its own empty files and links into a directory only root may read, as fast as
// it can. What a run says of a file is what its walk found there, never what the name leads to
// a moment later: neither the DOS attributes recorded on root's file nor what lies in root's
// directory shows in its lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "support/account_runs.h"
#include "support/traced_run.h"

namespace vantrel {
namespace {

using namespace test;

constexpr std::array<const char*, 5> SWAPPED = {"QXDOORS.DAT", "QXMAIN.DAT", "QXMESS.DAT",
                                                "QXFILE.DAT", "DOOR.SYS"};

// Swaps each name in the current directory with a link of its own, kept under a name too long
// for DOS to see, for ever: every other link to `hidden`, the others through it as though it
// were a directory. A side that a run deleted is made again.
[[noreturn]] void swapForever(const std::array<std::string, 2>& targets) {
  const std::array<std::string, 5> holders = {"swapped-link-0", "swapped-link-1", "swapped-link-2",
                                              "swapped-link-3", "swapped-link-4"};
  for (std::size_t i = 0;; ++i) {
    const std::size_t k = i % SWAPPED.size();
    const char* holder = holders[k].c_str();
    if (renameat2(AT_FDCWD, SWAPPED[k], AT_FDCWD, holder, RENAME_EXCHANGE) == 0) continue;
    unlink(holder);
    if (symlink(targets[k % 2].c_str(), holder) != 0) _exit(1);
    const int file = open(SWAPPED[k], O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (file >= 0) close(file);
  }
}

class AttributeSwapTest : public AccountDriveTest {};

TEST_F(AttributeSwapTest, NamesSwappedForLinksShowNothingOfRootsFiles) {
  const fs::path hidden = dir / "root/hidden.dat";
  writeRootOnly("hidden.dat", "root's own\n");
  if (setxattr(hidden.c_str(), "user.DOSATTRIB", "0x2", 3, 0) != 0) {
    GTEST_SKIP() << "the file system keeps no user attributes";
  }
  giveDriveToBoard();
  const std::array<std::string, 2> targets = {hidden.string(), (hidden / "x").string()};
  const std::string qx = (dir / "drive/qx").string();
  AccountChild board(BOARD, BOARD, [&] {
    if (chdir(qx.c_str()) != 0) _exit(1);
    swapForever(targets);
  });
  ASSERT_GT(board.pid(), 0);
  // Traced, every call of the run is held for a moment: the swaps fall between any two of them.
  const std::string traced =
      straceRuns() ? "env ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -qq -o "
                     "/dev/null"
                   : "";
  const auto leaks = [](const std::string& text) {
    return text.find("hidden (user.DOSATTRIB") != std::string::npos ||
           text.find("Not a directory") != std::string::npos;
  };
  // Dry runs go through the same reads with no pause between the stages.
  for (int round = 0; round < 100; ++round) {
    const RunOutput dry = run(traced, "--dry-run");
    ASSERT_FALSE(leaks(dry.out + dry.err)) << "dry run " << round << ":\n" << dry.out << dry.err;
  }
  for (int round = 0; round < 2; ++round) {
    const RunOutput real = run(traced);
    ASSERT_FALSE(leaks(real.err)) << "run " << round << ":\n" << real.err;
  }
}

}  // namespace
}  // namespace vantrel
