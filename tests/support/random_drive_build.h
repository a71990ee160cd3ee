// A RandomDrive laid out on the host by root: its directories, files, links and DOS attributes,
// then the second names of files, then every owner and mode, the directories' last, deepest
// first, so that nothing refuses the building itself.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/random_drive.h"

namespace vantrel::test {
namespace random_drive {

inline void check(bool done, const std::string& what, const std::filesystem::path& path) {
  if (!done) throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  check(file >= 0, "cannot create", path);
  const bool written =
      write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(file);
  check(written, "cannot write", path);
}

}  // namespace random_drive

// Builds `drive` at `root`, which must not exist yet. Gives false when the file system refused a
// DOS attribute (the file is then there without it).
inline bool buildDrive(const RandomDrive& drive, const std::filesystem::path& root) {
  using random_drive::check;
  for (const DriveDirectory& directory : drive.directories) {
    if (!directory.present) continue;
    const std::filesystem::path path = (root / directory.path).lexically_normal();
    check(mkdir(path.c_str(), 0700) == 0, "cannot make", path);
  }
  std::vector<const DriveEntry*> entries;
  for (const DriveEntry& entry : drive.staleFiles) entries.push_back(&entry);
  entries.push_back(&drive.list);
  entries.push_back(&drive.log);
  for (const DriveEntry& entry : drive.others) entries.push_back(&entry);

  bool attributesKept = true;
  for (const DriveEntry* entry : entries) {
    const std::filesystem::path path = root / entry->path;
    const DriveAccount& owner = driveAccounts()[entry->owner];
    switch (entry->kind) {
      case EntryKind::Missing:
        continue;
      case EntryKind::File:
        random_drive::writeFile(path, entry->bytes);
        if (!entry->dosAttributes.empty() &&
            lsetxattr(path.c_str(), "user.DOSATTRIB", entry->dosAttributes.data(),
                      entry->dosAttributes.size(), 0) != 0) {
          check(errno == ENOTSUP || errno == EPERM, "cannot set user.DOSATTRIB of", path);
          attributesKept = false;
        }
        break;
      case EntryKind::Link:
        check(symlink(entry->target.c_str(), path.c_str()) == 0, "cannot link", path);
        break;
      case EntryKind::Directory:
        check(mkdir(path.c_str(), 0700) == 0, "cannot make", path);
        break;
      case EntryKind::HardLink:
        continue;  // once its file is there
    }
    check(lchown(path.c_str(), owner.uid, owner.gid) == 0, "cannot give away", path);
    if (entry->kind != EntryKind::Link)
      check(chmod(path.c_str(), entry->mode) == 0, "cannot change the mode of", path);
  }
  for (const DriveEntry* entry : entries) {
    if (entry->kind != EntryKind::HardLink) continue;
    const std::filesystem::path path = root / entry->path;
    check(link((root / entry->target).c_str(), path.c_str()) == 0, "cannot link", path);
  }
  for (auto directory = drive.directories.rbegin(); directory != drive.directories.rend();
       ++directory) {
    if (!directory->present) continue;
    const std::filesystem::path path = (root / directory->path).lexically_normal();
    const DriveAccount& owner = driveAccounts()[directory->owner];
    check(lchown(path.c_str(), owner.uid, owner.gid) == 0, "cannot give away", path);
    check(chmod(path.c_str(), directory->mode) == 0, "cannot change the mode of", path);
  }
  return attributesKept;
}

}  // namespace vantrel::test
