// File leases as the tests see them: whether the host gives them here, the leases and the opens
// waiting on them that /proc/locks shows; and a file the test itself holds open.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel::test {

// Why a file under `directory` cannot have a write lease; empty when it can. A process may take
// one on a file it owns (or with CAP_LEASE) while nothing else has the file open, where the host
// has leases on (/proc/sys/fs/leases-enable) and the file system keeps them.
inline std::string leasesUnavailable(const std::filesystem::path& directory) {
  std::ifstream enable("/proc/sys/fs/leases-enable");
  int enabled = 0;
  if (!(enable >> enabled)) return "the host does not tell whether it gives leases";
  if (enabled != 1) return "the host gives no leases (/proc/sys/fs/leases-enable is 0)";
  const std::filesystem::path probe = directory / "lease-probe";
  const int fd = open(probe.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot make a file to try a lease on: " + std::string(std::strerror(errno));
  std::string why;
  if (fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
    why = "the file system of " + directory.string() +
          " gives no write lease: " + std::strerror(errno);
  } else {
    fcntl(fd, F_SETLEASE, F_UNLCK);
  }
  close(fd);
  unlink(probe.c_str());
  return why;
}

// One line of /proc/locks about a lease: "1: LEASE  ACTIVE    WRITE 4711 fe:00:1234 0 EOF", or
// an open waiting for a lease to be given up, "1: -> LEASE  BREAKER   WRITE 4712 <none>:0 0 EOF".
struct LeaseLine {
  bool waiting = false;  // an open that waits for the lease (the "->" lines)
  std::string state;     // ACTIVE, BREAKING, BREAKER
  std::string type;      // WRITE, READ, UNLCK (what a breaking lease is becoming)
  pid_t pid = 0;
  ino_t inode = 0;  // 0 for a waiting open
};

inline std::vector<LeaseLine> leaseLines() {
  std::vector<LeaseLine> leases;
  std::ifstream locks("/proc/locks");
  for (std::string text; std::getline(locks, text);) {
    std::istringstream words(text);
    std::string id, kind, file;
    LeaseLine lease;
    words >> id >> kind;
    if (kind == "->") {
      lease.waiting = true;
      words >> kind;
    }
    if (kind != "LEASE") continue;
    words >> lease.state >> lease.type >> lease.pid >> file;
    const std::size_t colon = file.rfind(':');
    if (colon != std::string::npos && !lease.waiting)
      lease.inode = static_cast<ino_t>(std::stoull(file.substr(colon + 1)));
    leases.push_back(lease);
  }
  return leases;
}

inline ino_t inodeOf(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Whether process `pid` holds a write lease on the file at `path`.
inline bool holdsWriteLease(pid_t pid, const std::filesystem::path& path) {
  const ino_t inode = inodeOf(path);
  for (const LeaseLine& lease : leaseLines()) {
    if (!lease.waiting && lease.pid == pid && lease.inode == inode && lease.state == "ACTIVE" &&
        lease.type == "WRITE")
      return true;
  }
  return false;
}

// Whether process `pid` waits in an open for a lease to be given up.
inline bool waitsForALease(pid_t pid) {
  for (const LeaseLine& lease : leaseLines()) {
    if (lease.waiting && lease.pid == pid) return true;
  }
  return false;
}

// A descriptor of a file that the test holds open, as another process than the run: closed on
// exec, so no run started meanwhile has it too.
class HeldOpen {
 public:
  HeldOpen(const std::filesystem::path& path, int flags)
      : fd_(open(path.c_str(), flags | O_CLOEXEC)) {
    if (fd_ < 0) ADD_FAILURE() << "cannot open " << path << ": " << std::strerror(errno);
  }
  ~HeldOpen() { letGo(); }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

  void letGo() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace vantrel::test
