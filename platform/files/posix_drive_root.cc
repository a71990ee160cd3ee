/*
 * Maps a drive path to the open directory its walk starts from and the part still to be walked.
 * hold() records directories under a parent and a name; start() follows those records from the
 * root down, and kernelPath() and shapeListing() rely on the same records. A failure to open the
 * root is kept at construction and raised by start().
 */
#include "platform/files/posix_drive_root.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/files/posix_calls.h"

namespace vantrel {
namespace {

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameButCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return upper(x) == upper(y); });
}

std::string joined(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

}  // namespace

DriveRoot::DriveRoot(std::string path)
    : path_(std::move(path)),
      root_(open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
      error_(root_.get() < 0 ? errno : 0) {}

std::optional<HostAttributes> DriveRoot::hold(const std::string& parent, const std::string& name,
                                              OpenedDirectory directory) {
  std::optional<HostAttributes> seen;
  if (directory.fd.get() >= 0 && directory.seen.kind == HostKind::Directory) {
    seen = directory.seen;
  }
  // A name without a usable directory is recorded too: start() then fails it with ENOENT and
  // shapeListing() hides it.
  held_.push_back({parent, name, seen ? std::move(directory.fd) : UniqueFd()});
  return seen;
}

const DriveRoot::Held* DriveRoot::heldIn(const std::string& parent, const std::string& name) const {
  for (const Held& held : held_) {
    // The parent must match exactly, because start() passes the recorded spelling; only the name
    // ignores ASCII case.
    if (held.parent == parent && sameButCase(held.name, name)) return &held;
  }
  return nullptr;
}

DriveRoot::Start DriveRoot::start(const std::string& path) const {
  if (error_ != 0) posix::fail(error_);
  Start found{root_.get(), "", path};
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t end = rest.find('/');
    // With GAMES held at the root and DATA held in GAMES, "games/data/x.txt" ends with held
    // "GAMES/DATA" and rest "x.txt".
    const Held* held = heldIn(found.held, std::string(rest.substr(0, end)));
    if (held == nullptr) break;
    if (held->directory.get() < 0) posix::fail(ENOENT);
    found.directory = held->directory.get();
    found.held = joined(held->parent, held->name);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    found.rest = std::string(rest);
  }
  return found;
}

void DriveRoot::shapeListing(const std::string& held, std::vector<std::string>& names) const {
  for (const Held& each : held_) {
    if (each.parent != held) continue;
    std::erase_if(names, [&](const std::string& name) { return sameButCase(name, each.name); });
    if (each.directory.get() >= 0) names.push_back(each.name);
  }
}

std::string DriveRoot::kernelPath(const std::string& path) const {
  const Start at = start(path);
  if (at.held.empty()) return path.empty() ? path_ : path_ + "/" + path;
  // Going through the descriptor reaches the held directory itself, whatever its name now leads
  // to. The path works only while that descriptor stays open.
  const std::string directory = "/proc/self/fd/" + std::to_string(at.directory);
  return at.rest.empty() ? directory : directory + "/" + at.rest;
}

}  // namespace vantrel
