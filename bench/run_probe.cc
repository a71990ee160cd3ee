// Runs a command headless (a new session with no controlling terminal, standard input from
// /dev/null, standard output into a pipe) and reports what it cost: wall time, user and system
// CPU time, peak resident set, and the time at which each line of its standard output arrived.
// Usage: run_probe [-C DIR] [-o FILE] -- COMMAND [ARG...]
// Prints one line: wall=S user=S sys=S maxrss_kb=N status=N start=S lines=S,S,...
// (times in seconds from the start, which is given on CLOCK_MONOTONIC; -o keeps the command's
// standard output in FILE).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = nullptr;
  const char* keep = nullptr;
  int first = 1;
  for (; first < argc; ++first) {
    if (std::strcmp(argv[first], "-C") == 0 && first + 1 < argc) {
      dir = argv[++first];
    } else if (std::strcmp(argv[first], "-o") == 0 && first + 1 < argc) {
      keep = argv[++first];
    } else if (std::strcmp(argv[first], "--") == 0) {
      ++first;
      break;
    } else {
      break;
    }
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: run_probe [-C DIR] [-o FILE] -- COMMAND [ARG...]\n");
    return 2;
  }
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    std::perror("run_probe: pipe");
    return 1;
  }
  const double start = now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("run_probe: fork");
    return 1;
  }
  if (child == 0) {
    setsid();
    if (dir != nullptr && chdir(dir) != 0) _exit(126);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(pipeFds[1], STDOUT_FILENO);
    close(null);
    close(pipeFds[0]);
    close(pipeFds[1]);
    execvp(argv[first], argv + first);
    _exit(127);
  }
  close(pipeFds[1]);
  std::FILE* kept = keep != nullptr ? std::fopen(keep, "wb") : nullptr;
  std::vector<double> lines;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    const double at = now() - start;
    for (ssize_t i = 0; i < got; ++i)
      if (buffer[i] == '\n') lines.push_back(at);
    if (kept != nullptr) std::fwrite(buffer, 1, static_cast<std::size_t>(got), kept);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const double wall = now() - start;
  if (kept != nullptr) std::fclose(kept);
  std::string stamps;
  for (double at : lines) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%.6f", stamps.empty() ? "" : ",", at);
    stamps += text;
  }
  std::printf("wall=%.6f user=%.6f sys=%.6f maxrss_kb=%ld status=%d start=%.9f lines=%s\n", wall,
              seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss,
              WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), start,
              stamps.c_str());
  return 0;
}
