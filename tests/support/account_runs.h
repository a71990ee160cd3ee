// The built vantrel run under other accounts and capabilities, on a drive that belongs to the
// board's account: numeric ids with no passwd entry, setpriv from util-linux for the identity and
// the capabilities, and root's own files beside the drive, which no run may read or change. Also
// children of the test that act as another account (a board swapping files, a lock holder).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"
#include "support/tmux.h"

namespace vantrel::test {

namespace fs = std::filesystem;

// The board's account owns the drive; its group is its own id.
inline constexpr uid_t BOARD = 2001;
// An account of group 2002 that is also in the board's group.
inline constexpr uid_t MEMBER = 2002;
// A service account that may be granted capabilities.
inline constexpr uid_t SERVICE = 2004;

// The words that run a command as each of them.
inline const std::string AS_SERVICE_WITH_DAC_OVERRIDE =
    "setpriv --reuid=2004 --regid=2004 --clear-groups --inh-caps=+dac_override "
    "--ambient-caps=+dac_override";
inline const std::string AS_MEMBER = "setpriv --reuid=2002 --regid=2002 --groups=2001";
inline const std::string AS_ROOT_WITH_ONLY_DAC_OVERRIDE =
    "setpriv --bounding-set=-all,+dac_override";
inline const std::string AS_ROOT;

// Whether the host runs a command with `prefix` (setpriv is there and takes its options).
inline bool runsWith(const std::string& prefix) {
  return std::system((prefix + " true >/dev/null 2>&1").c_str()) == 0;
}

// Whether `number` stands in `text` as a number of its own, not inside a longer word.
inline bool holdsNumber(std::string_view text, std::string_view number) {
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t at = text.find(number); at != std::string_view::npos;
       at = text.find(number, at + 1)) {
    const std::size_t end = at + number.size();
    if ((at == 0 || !word(text[at - 1])) && (end == text.size() || !word(text[end]))) return true;
  }
  return false;
}

// Whether `text` holds no control byte (below 0x20 or 0x7f) but the line ends.
inline bool writesOnlyPlainText(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7f) return false;
  }
  return true;
}

inline std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry under `root`: its mode, owner, number of names and contents (a link's target).
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    std::string what = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + ":" +
                       std::to_string(info.st_gid) + " " + std::to_string(info.st_nlink) + " ";
    if (entry.is_symlink()) {
      what += fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      what += contentsOf(entry.path());
    }
    entries[fs::relative(entry.path(), root).string()] = what;
  }
  return entries;
}

// The names of the entries that differ between two snapshots: changed, made or gone.
inline std::vector<std::string> changedEntries(const std::map<std::string, std::string>& before,
                                               const std::map<std::string, std::string>& after) {
  std::vector<std::string> names;
  for (const auto& [name, what] : before) {
    const auto now = after.find(name);
    if (now == after.end() || now->second != what) names.push_back(name);
  }
  for (const auto& [name, what] : after) {
    if (before.count(name) == 0) names.push_back(name);
  }
  return names;
}

// A root-only caller list of 777 bytes and 74 items, each line naming "rootsecret": what a run
// must never read on the board's behalf, and whose size and count must never show.
inline std::string rootSecret() {
  std::string text;
  for (int line = 0; line < 37; ++line) {
    std::string number = std::to_string(100 + line);
    text += "rootsecret" + number + ",xyzzy\r\n";
  }
  return text;
}

struct RunOutput {
  int status = -1;  // -1: it did not exit
  std::string out;
  std::string err;
};

// A drive in `dir/drive` for the board's account, root's files in `dir/root` (0700), and the
// program in `dir/vantrel` where every account can run it. Needs root; skipped elsewhere.
class AccountDriveTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as other accounts";
    // Searchable by every id the test uses, readable by none of them.
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    dir.makeDirectory("drive/qx/work");
    dir.makeDirectory("root");
    fs::permissions(dir / "root", fs::perms::owner_all);
    fs::copy_file(VANTREL_BINARY, dir / "vantrel");
  }

  // Gives the drive and everything in it to the board's account.
  void giveDriveToBoard() {
    ASSERT_EQ(lchown((dir / "drive").c_str(), BOARD, BOARD), 0);
    for (const auto& entry : fs::recursive_directory_iterator(dir / "drive")) {
      ASSERT_EQ(lchown(entry.path().c_str(), BOARD, BOARD), 0) << entry.path();
    }
  }

  // A file of root's under `dir/root` that only root may read or write.
  void writeRootOnly(const std::string& relative, const std::string& bytes) {
    dir.write("root/" + relative, bytes);
    fs::permissions(dir / "root" / relative, fs::perms::owner_read | fs::perms::owner_write);
  }

  // A link at `at` (under `dir`) to `target`, made by `owner`.
  void link(const std::string& at, const fs::path& target, uid_t owner) {
    fs::create_symlink(target, dir / at);
    ASSERT_EQ(lchown((dir / at).c_str(), owner, owner), 0);
  }

  // Runs the program headless in `dir/drive` under `prefix` with `arguments`.
  RunOutput run(const std::string& prefix, const std::string& arguments = "") {
    const std::string command = "cd " + shellQuote((dir / "drive").string()) + " && setsid -w " +
                                prefix + " " + shellQuote((dir / "vantrel").string()) + " " +
                                arguments + " </dev/null >" + shellQuote((dir / "out").string()) +
                                " 2>" + shellQuote((dir / "err").string());
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.read("out"), dir.read("err")};
  }

  TempDir dir;
};

// A child of the test that runs `body` as `uid`:`gid` with no other groups; killed and waited for
// when this goes, and by the kernel should the test itself end first.
class AccountChild {
 public:
  template <typename Body>
  AccountChild(uid_t uid, gid_t gid, Body body) {
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ != 0) return;
    if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
        setresuid(uid, uid, uid) != 0) {
      _exit(126);
    }
    // Set after the change of identity, which clears it.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(126);
    body();
    _exit(0);
  }
  ~AccountChild() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  AccountChild(const AccountChild&) = delete;
  AccountChild& operator=(const AccountChild&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Runs `body` in a child of the test as `uid`:`gid` with no other groups and waits for it:
// whether it could become that account and `body` gave true.
template <typename Body>
bool actsAs(uid_t uid, gid_t gid, Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
        setresuid(uid, uid, uid) != 0) {
      _exit(126);
    }
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

}  // namespace vantrel::test
