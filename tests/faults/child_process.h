// The built program (or a tool wrapped around it) run as a child of the test: in a session of
// its own with no terminal, in a given directory, standard input from /dev/null and standard
// output and error to files. The child is waited for and can be signalled by its id.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace vantrel::test {

inline pid_t spawnHeadless(const std::vector<std::string>& command,
                           const std::filesystem::path& directory,
                           const std::filesystem::path& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string errors = output.string() + ".err";
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Nothing else of the test's: a file another thread of it has open at that moment would be
  // another process's in use for the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) throw std::runtime_error("cannot start " + command[0]);
  return pid;
}

struct ChildEnd {
  int status = 0;

  bool killedBy(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }
  bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

inline ChildEnd waitForChild(pid_t pid) {
  ChildEnd end;
  while (waitpid(pid, &end.status, 0) == -1) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  return end;
}

// True once the child has ended (and then it has been waited for, its end in `end`).
inline bool childEnded(pid_t pid, ChildEnd& end) {
  return waitpid(pid, &end.status, WNOHANG) == pid;
}

// The size of the file at `path`; -1 when there is none.
inline long long fileSizeOf(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

}  // namespace vantrel::test
