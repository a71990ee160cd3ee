/*
 * Sends reads on to the target, while removals, creations and openings for writing are checked by
 * permissions_ and then only recorded in effects_. open_ ties each handle to the index of its
 * record in effects_.files, so later writes and size queries reach the record made at opening.
 * removedPaths_ and removedNames_ feed back into listing, attributes and opening, so later calls
 * see the earlier removals. A check that throws leaves nothing recorded for its call.
 */
#include "files/dry_run/dry_run_file_system.h"

#include <algorithm>
#include <utility>

namespace vantrel {

DryRunFileSystem::DryRunFileSystem(HostFileSystem& real, HostPermissions& permissions)
    : ForwardingFileSystem(real), permissions_(permissions) {
  real.onlyLook();
}

DryRunEffects DryRunFileSystem::takeEffects() {
  // The indexes in open_ point into effects_.files, so they must go when the records are handed
  // over. removedPaths_, removedNames_ and nextCreated_ stay: a later stage still sees what this
  // one removed, and the handles of created files are not used twice.
  open_.clear();
  return std::exchange(effects_, {});
}

DryRunFile* DryRunFileSystem::recordOf(HostFile file) {
  for (const auto& [handle, index] : open_) {
    // The pointer leads into a vector that grows with each open or create, so it must not be kept
    // across one.
    if (handle == file.handle) return &effects_.files[index];
  }
  return nullptr;
}

bool DryRunFileSystem::isRemoved(const std::string& path) const {
  return std::find(removedPaths_.begin(), removedPaths_.end(), path) != removedPaths_.end();
}

std::vector<std::string> DryRunFileSystem::listDirectory(
    const std::string& dir, const std::function<bool(std::string_view)>& keep) {
  return target().listDirectory(dir, [&](std::string_view name) {
    return keep(name) &&
           !isRemoved(dir.empty() ? std::string(name) : dir + "/" + std::string(name));
  });
}

void DryRunFileSystem::removed(const std::string& path, const std::optional<FileIdentity>& named) {
  effects_.removed.push_back(path);
  removedPaths_.push_back(path);
  if (named) removedNames_.push_back(*named);
}

void DryRunFileSystem::removeFile(const std::string& path) {
  const std::optional<FileIdentity> gone = permissions_.checkRemove(path);
  permissions_.checkNotInUse(path);
  removed(path, gone);
}

void DryRunFileSystem::removeOpenFile(const std::string& path, HostFile) {
  removed(path, permissions_.checkRemove(path));
}

HostFile DryRunFileSystem::openFile(const std::string& path, OpenMode mode) {
  if (mode == OpenMode::ReadWrite) permissions_.checkOpenForWriting(path);
  const HostFile file = target().openFile(path, OpenMode::Read);
  try {
    permissions_.checkNames(file, removedNames_);
  } catch (const HostError&) {
    // As the run's open would, it lets go of the file it refused; the refusal is what it tells.
    try {
      target().closeFile(file);
    } catch (const HostError&) {
    }
    throw;
  }
  DryRunFile record;
  record.hostPath = path;
  record.forWriting = mode == OpenMode::ReadWrite;
  effects_.files.push_back(std::move(record));
  open_.emplace_back(file.handle, effects_.files.size() - 1);
  return file;
}

HostFile DryRunFileSystem::createFile(const std::string& path) {
  permissions_.checkCreate(path);
  // Counts down from -2, so these handles never meet the host's descriptors or the -1 of a
  // failure, and isCreated can tell them by value alone.
  const HostFile file{nextCreated_--};
  DryRunFile record;
  record.hostPath = path;
  record.created = true;
  record.forWriting = true;
  effects_.files.push_back(std::move(record));
  open_.emplace_back(file.handle, effects_.files.size() - 1);
  return file;
}

HostFile DryRunFileSystem::createFileLike(const std::string& path, HostFile) {
  return createFile(path);
}

void DryRunFileSystem::truncateFile(HostFile file, std::uint64_t) {
  if (DryRunFile* record = recordOf(file)) record->emptied = true;
}

std::size_t DryRunFileSystem::readAt(HostFile file, std::uint64_t offset, std::span<char> buffer) {
  // A file that would be created is empty.
  if (isCreated(file)) return 0;
  return target().readAt(file, offset, buffer);
}

void DryRunFileSystem::writeAt(HostFile file, std::uint64_t offset, std::span<const char> bytes) {
  DryRunFile* record = recordOf(file);
  if (record == nullptr) return;
  // Only the first offset is kept, and the lengths are summed: 100 bytes at 500, then 50 at 600,
  // give firstWrite 500 and bytesWritten 150, from which fileExtent gets an end at 650.
  if (!record->firstWrite) record->firstWrite = offset;
  record->bytesWritten += bytes.size();
}

void DryRunFileSystem::writeAtEndFromHere(HostFile) {}

std::uint64_t DryRunFileSystem::fileSize(HostFile file) {
  const std::uint64_t size = isCreated(file) ? 0 : target().fileSize(file);
  if (DryRunFile* record = recordOf(file)) record->size = size;
  return size;
}

void DryRunFileSystem::startWriteback(HostFile, std::uint64_t, std::uint64_t) {}

void DryRunFileSystem::syncFile(HostFile) {}

void DryRunFileSystem::syncDirectory(const std::string&) {}

void DryRunFileSystem::closeFile(HostFile file) {
  // The record stays in effects_.files and only the handle goes: the host may give the same number
  // to a later open, and recordOf would then find the old record first.
  std::erase_if(open_, [&](const auto& entry) { return entry.first == file.handle; });
  if (!isCreated(file)) target().closeFile(file);
}

HostAttributes DryRunFileSystem::attributes(const std::string& path) {
  // Looked up before isRemoved, so a path that was removed and then created again shows the new
  // file while that file is open.
  for (const auto& [handle, index] : open_) {
    const DryRunFile& record = effects_.files[index];
    if (!record.created || record.hostPath != path) continue;
    HostAttributes created;
    created.kind = HostKind::Regular;
    created.identity = createdIdentity(HostFile{handle});
    return created;
  }
  if (isRemoved(path)) return {};
  const HostAttributes found = target().attributes(path);
  // A link to a name that was removed now leads nowhere, whatever other names its file has.
  if (found.kind != HostKind::Missing && !removedPaths_.empty() &&
      permissions_.leadsThrough(path, removedPaths_)) {
    return {};
  }
  return found;
}

HostFileSystem::FileExtent DryRunFileSystem::fileExtent(HostFile file, std::uint64_t offset) {
  FileExtent extent;
  if (isCreated(file)) {
    extent.identity = createdIdentity(file);
  } else {
    extent = target().fileExtent(file, offset);
  }
  // The writes were dropped: the length is what they would give, and no hole is foreseen.
  if (const DryRunFile* record = recordOf(file); record != nullptr && record->firstWrite) {
    // The larger value wins because writes may end inside the file: with 1000 bytes found, 150
    // written from offset 500 end at 650, and the length stays 1000.
    extent.identity.size =
        std::max(extent.identity.size, *record->firstWrite + record->bytesWritten);
  }
  extent.holeAt = extent.identity.size;
  return extent;
}

}  // namespace vantrel
