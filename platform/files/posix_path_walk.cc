#include "platform/files/posix_path_walk.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "files/host/host_file_system.h"
#include "platform/files/posix_calls.h"
#include "platform/files/posix_drive_root.h"

namespace vantrel {
namespace {

// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int MAX_LINKS = 40;

using posix::fail;

// Puts the parts of `path` in front of `parts`, in order; empty parts are dropped.
void prependParts(std::string_view path, std::deque<std::string>& parts) {
  std::deque<std::string> front;
  while (!path.empty()) {
    const std::size_t end = path.find('/');
    const std::string_view part = path.substr(0, end);
    if (!part.empty()) front.emplace_back(part);
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  parts.insert(parts.begin(), front.begin(), front.end());
}

std::string linkTarget(int link) {
  char buffer[PATH_MAX];
  const ssize_t length = readlinkat(link, "", buffer, sizeof buffer);
  if (length < 0) fail(errno);
  if (length == 0) fail(ENOENT);  // an empty link leads nowhere
  if (static_cast<std::size_t>(length) == sizeof buffer) fail(ENAMETOOLONG);
  return std::string(buffer, static_cast<std::size_t>(length));
}

UniqueFd openDirectory(int at, const char* name) {
  UniqueFd directory(openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) fail(errno);
  return directory;
}

// Whether the link described by `link`, an entry of directory `directory`, is followed.
bool trusts(const RunRights& rights, const struct stat& link, int directory) {
  // The board's own run follows every link, as the kernel does for it.
  if (rights.links == RunRights::Links::All) return true;
  if (link.st_nlink != 1) return false;
  switch (rights.links) {
    case RunRights::Links::All:
      return true;
    case RunRights::Links::OwnOrRoot:
      return link.st_uid == 0 || link.st_uid == rights.self;
    case RunRights::Links::RootOnly: {
      // Root's link in a directory that another account can write may have been moved there.
      struct stat holder {};
      return link.st_uid == 0 && fstat(directory, &holder) == 0 && holder.st_uid == 0 &&
             (holder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    }
  }
  return false;
}

}  // namespace

void UniqueFd::reset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

PathPlace PathWalk::place(const std::string& path, bool followLast, bool keepLast) const {
  const DriveRoot::Start start = drive_.start(path);
  const int root = start.directory;
  if (rights_.links == RunRights::Links::All) {
    PathPlace kernel;
    kernel.directory = root;
    kernel.name = start.rest.empty() ? "." : start.rest;
    kernel.noFollow = followLast ? 0 : O_NOFOLLOW;
    kernel.atNoFollow = followLast ? 0 : AT_SYMLINK_NOFOLLOW;
    return kernel;
  }
  return walk(path, followLast, keepLast, nullptr);
}

bool PathWalk::looksUp(const std::string& path,
                       const std::function<bool(int, const std::string&)>& seen) const {
  bool found = false;
  const std::function<bool(int, const std::string&)> watch = [&](int directory,
                                                                 const std::string& name) {
    found = seen(directory, name);
    return found;
  };
  try {
    walk(path, true, false, &watch);
  } catch (const HostError&) {
    // The walk ended before it met such an entry.
  }
  return found;
}

PathPlace PathWalk::walk(const std::string& path, bool followLast, bool keepLast,
                         const std::function<bool(int, const std::string&)>* seen) const {
  const DriveRoot::Start start = drive_.start(path);
  const int root = start.directory;
  std::deque<std::string> parts;
  prependParts(start.rest, parts);
  UniqueFd current;  // none: where the walk starts
  int linksLeft = MAX_LINKS;
  auto at = [&](std::string name) {
    PathPlace found;
    found.directory = current.get() >= 0 ? current.get() : root;
    found.held = std::move(current);
    found.name = std::move(name);
    found.noFollow = O_NOFOLLOW;
    found.atNoFollow = AT_SYMLINK_NOFOLLOW;
    return found;
  };
  for (;;) {
    if (parts.empty()) return at(".");
    std::string name = std::move(parts.front());
    parts.pop_front();
    const bool last = parts.empty();
    if (name == ".") continue;
    if (last && !followLast) return at(std::move(name));
    const int directory = current.get() >= 0 ? current.get() : root;
    if (name == "..") {
      current = openDirectory(directory, "..");
      continue;
    }
    if (seen != nullptr && (*seen)(directory, name)) {
      if (last) return at(std::move(name));
      fail(ENOENT);
    }
    // The entry itself, never what it points to: a link is looked at before it is followed.
    UniqueFd entry(openat(directory, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (entry.get() < 0) {
      if (last) return at(std::move(name));
      fail(errno);
    }
    struct stat info {};
    if (fstat(entry.get(), &info) != 0) fail(errno);
    // The last part as it was looked at: its kind and owner need no second look.
    auto looked = [&] {
      PathPlace found = at(std::move(name));
      found.looked = true;
      found.seen = info;
      if (keepLast) found.entry = std::move(entry);
      return found;
    };
    if (S_ISLNK(info.st_mode)) {
      if (!trusts(rights_, info, directory)) {
        if (last) return looked();
        fail(HostError::UNFOLLOWED_LINK);
      }
      if (--linksLeft < 0) fail(ELOOP);
      const std::string target = linkTarget(entry.get());
      if (target.front() == '/') current = openDirectory(AT_FDCWD, "/");
      prependParts(target, parts);
      if (parts.empty()) return at(".");  // the link names a directory ("/" or "//")
      continue;
    }
    if (last) return looked();
    if (!S_ISDIR(info.st_mode)) fail(ENOTDIR);
    current = std::move(entry);
  }
}

int openQuietly(const PathPlace& at, int flags, bool quiet) {
  if (quiet) {
    const int fd =
        posix::retrying([&] { return openat(at.directory, at.name.c_str(), flags | O_NOATIME); });
    if (fd != -1 || errno != EPERM) return fd;
  }
  return posix::retrying([&] { return openat(at.directory, at.name.c_str(), flags); });
}

}  // namespace vantrel
