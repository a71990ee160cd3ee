// Everything about a drive that a run could change, name by name, the drive's root included:
// kind, mode, owner, size, contents (a link's target), modification and change times, and
// extended attributes. Read as root, without following links.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/visible_bytes.h"

namespace vantrel::test {

// Equality covers both strings, so two snapshots are equal as maps only if they hold the same
// names with the same status and contents.
struct EntryState {
  std::string status;  // kind and mode, owner, size, times, attributes
  std::string contents;

  bool operator==(const EntryState&) const = default;
};

using DriveSnapshot = std::map<std::string, EntryState>;

namespace drive_snapshot {

// Gives " name=value" for each attribute, with a leading space so that the text can follow the
// times in a status directly. The map sorts by name, so the order in which the kernel lists the
// attributes makes no difference.
inline std::string attributesOf(const std::string& path) {
  std::string names(4096, '\0');
  const ssize_t length = llistxattr(path.c_str(), names.data(), names.size());
  if (length <= 0) return "";
  names.resize(static_cast<std::size_t>(length));
  std::map<std::string, std::string> values;
  // The names lie end to end, each closed by a NUL: for "user.a\0user.b\0", 14 bytes, `at` goes 0,
  // 7, 14 and the loop ends.
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const std::string name = names.c_str() + at;
    std::string value(4096, '\0');
    const ssize_t got = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    value.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    values[name] = value;
  }
  std::string text;
  for (const auto& [name, value] : values) text += " " + name + "=" + visibleBytes(value);
  return text;
}

// The nanoseconds are not padded: 5 s and 7 ns give "5.7". That is enough to tell times apart, but
// it is not a decimal fraction.
inline std::string timeOf(const timespec& time) {
  return std::to_string(time.tv_sec) + "." + std::to_string(time.tv_nsec);
}

// Records `path` under `name`, then calls itself for the children of a directory. An entry that
// lstat cannot read still gets a state, so it is not mistaken for a missing one.
inline void add(DriveSnapshot& snapshot, const std::filesystem::path& path,
                const std::string& name) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    snapshot[name] = {"unreadable", ""};
    return;
  }
  EntryState state;
  char mode[16];
  // st_mode holds the kind as well as the permissions: a regular file with 0644 gives "0100644", a
  // directory with 0755 "0040755".
  std::snprintf(mode, sizeof mode, "%07o", static_cast<unsigned>(info.st_mode));
  state.status = std::string("mode ") + mode + " owner " + std::to_string(info.st_uid) + ":" +
                 std::to_string(info.st_gid) + " size " + std::to_string(info.st_size) + " mtime " +
                 timeOf(info.st_mtim) + " ctime " + timeOf(info.st_ctim) +
                 attributesOf(path.string());
  if (S_ISREG(info.st_mode)) {
    // Reading can move the access time, which is why the status must not include it.
    std::ifstream in(path, std::ios::binary);
    state.contents = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  } else if (S_ISLNK(info.st_mode)) {
    std::error_code ignored;
    state.contents = std::filesystem::read_symlink(path, ignored).string();
  }
  snapshot[name] = state;
  // A link to a directory stops here too, as lstat described the link itself; so links cannot lead
  // the walk into a loop.
  if (!S_ISDIR(info.st_mode)) return;
  // The names are gathered and the directory closed before the recursion, so nesting does not pile
  // up open descriptors.
  std::vector<std::string> names;
  if (DIR* directory = opendir(path.c_str())) {
    while (const dirent* entry = readdir(directory)) {
      const std::string child = entry->d_name;
      if (child != "." && child != "..") names.push_back(child);
    }
    closedir(directory);
  }
  // Children of the root drop the "." prefix: "qx", then "qx/CALLERS.TMP".
  for (const std::string& child : names)
    add(snapshot, path / child, name == "." ? child : name + "/" + child);
}

}  // namespace drive_snapshot

inline DriveSnapshot snapshotDrive(const std::filesystem::path& root) {
  DriveSnapshot snapshot;
  drive_snapshot::add(snapshot, root, ".");
  return snapshot;
}

// What changed from `before` to `after`, a line per name; empty when nothing did.
inline std::string snapshotChanges(const DriveSnapshot& before, const DriveSnapshot& after) {
  std::string text;
  for (const auto& [name, state] : before) {
    const auto found = after.find(name);
    if (found == after.end()) {
      text += "  " + name + " gone (was " + state.status + ")\n";
    } else if (found->second.status != state.status) {
      // A changed status hides a change of contents, which is reported only when the status is the
      // same.
      text += "  " + name + ": " + state.status + "\n    now " + found->second.status + "\n";
    } else if (found->second.contents != state.contents) {
      text += "  " + name + ": contents \"" + visibleBytes(state.contents) + "\"\n    now \"" +
              visibleBytes(found->second.contents) + "\"\n";
    }
  }
  // The first loop covers the names in `before`, so only names that are new remain.
  for (const auto& [name, state] : after) {
    if (!before.contains(name)) text += "  " + name + " new: " + state.status + "\n";
  }
  return text;
}

}  // namespace vantrel::test
