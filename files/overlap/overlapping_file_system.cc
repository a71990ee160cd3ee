#include "files/overlap/overlapping_file_system.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace vantrel {

OverlappingFileSystem::OverlappingFileSystem(HostFileSystem& real, std::size_t slots,
                                             ThreadNamer nameThread)
    : ForwardingFileSystem(real), slots_(slots), nameThread_(nameThread) {
  // Refused here rather than at the first whole block, where it would escape a read or write.
  if (slots == 0) throw std::invalid_argument("overlapping rings need one slot at least");
}

OverlappingFileSystem::~OverlappingFileSystem() = default;

OverlappingFileSystem::Open* OverlappingFileSystem::find(HostFile file) {
  const auto known = open_.find(file.handle);
  return known == open_.end() ? nullptr : &known->second;
}

void OverlappingFileSystem::drainWrites(Open& open) {
  if (open.writes) open.writes->drain();
}

HostFile OverlappingFileSystem::openFile(const std::string& path, OpenMode mode) {
  const HostFile file = target().openFile(path, mode);
  open_[file.handle] = Open{};
  return file;
}

HostFile OverlappingFileSystem::createFile(const std::string& path) {
  const HostFile file = target().createFile(path);
  open_[file.handle] = Open{};
  return file;
}

HostFile OverlappingFileSystem::createFileLike(const std::string& path, HostFile model) {
  const HostFile file = target().createFileLike(path, model);
  open_[file.handle] = Open{};
  return file;
}

void OverlappingFileSystem::truncateFile(HostFile file, std::uint64_t length) {
  if (Open* open = find(file)) {
    open->reads.reset();
    open->readsSettled = true;
    drainWrites(*open);
    if (open->writes) open->writes->throwIfFailed();
  }
  target().truncateFile(file, length);
}

void OverlappingFileSystem::willUse(HostFile file, const FileUse& use) {
  Open* open = find(file);
  if (open != nullptr && !open->use) open->use = use;
  target().willUse(file, use);
}

std::size_t OverlappingFileSystem::readAt(HostFile file, std::uint64_t offset,
                                          std::span<char> buffer) {
  Open* open = find(file);
  if (open == nullptr) return target().readAt(file, offset, buffer);
  drainWrites(*open);
  if (open->reads) {
    try {
      if (const auto got = open->reads->take(offset, buffer)) return *got;
    } catch (...) {
      // A failed read ends the read-ahead; a read of the block again is the caller's own.
      open->reads.reset();
      open->readsSettled = true;
      throw;
    }
    open->reads.reset();
    open->readsSettled = true;
  }
  const std::size_t got = target().readAt(file, offset, buffer);
  // A whole block read from a file to be read from its start, before the end of its data: the
  // next blocks are read ahead from here on.
  const std::optional<FileUse>& use = open->use;
  if (!open->readsSettled && use && use->way == FileUse::Way::ReadFromStart &&
      buffer.size() == use->blockBytes && got == use->blockBytes &&
      (!use->endByte || std::memchr(buffer.data(), *use->endByte, got) == nullptr)) {
    open->readsSettled = true;
    try {
      open->reads = std::make_unique<ReadAhead>(target(), file, offset + got, use->blockBytes,
                                                slots_, use->endByte, nameThread_);
    } catch (const std::bad_alloc&) {
      // Without memory or a thread the file is read as before, one block after the other.
    } catch (const std::system_error&) {
    }
  }
  return got;
}

void OverlappingFileSystem::writeAt(HostFile file, std::uint64_t offset,
                                    std::span<const char> bytes) {
  Open* open = find(file);
  if (open == nullptr) return target().writeAt(file, offset, bytes);
  const std::optional<FileUse>& use = open->use;
  // The first whole block of a file to be written in blocks: it and the later ones are written
  // behind.
  if (!open->writes && use && use->way == FileUse::Way::WriteInBlocks &&
      bytes.size() == use->blockBytes) {
    try {
      open->writes =
          std::make_unique<WriteBehind>(target(), file, use->blockBytes, slots_, nameThread_);
    } catch (const std::bad_alloc&) {
      // Written by the caller's thread, as before.
    } catch (const std::system_error&) {
    }
  }
  if (open->writes) {
    if (bytes.size() <= use->blockBytes) return open->writes->write(offset, bytes);
    // Larger than a block: made here, after the queued ones, and never after a failed one.
    open->writes->drain();
    open->writes->throwIfFailed();
  }
  target().writeAt(file, offset, bytes);
}

std::uint64_t OverlappingFileSystem::fileSize(HostFile file) {
  if (Open* open = find(file)) drainWrites(*open);
  return target().fileSize(file);
}

void OverlappingFileSystem::startWriteback(HostFile file, std::uint64_t offset,
                                           std::uint64_t length) {
  Open* open = find(file);
  if (open != nullptr && open->writes) return open->writes->startWriteback(offset, length);
  target().startWriteback(file, offset, length);
}

void OverlappingFileSystem::syncFile(HostFile file) {
  Open* open = find(file);
  if (open == nullptr || !open->writes) return target().syncFile(file);
  // A failure not told yet is thrown in place of the sync, as the write itself would have.
  open->writes->drain();
  if (!open->writes->failed()) return target().syncFile(file);
  // Told before: what reached the host is still synced, and the sync fails all the same.
  try {
    target().syncFile(file);
  } catch (const HostError&) {
    // The write's failure came first; it is the one told.
  }
  open->writes->throwIfFailed();
}

void OverlappingFileSystem::closeFile(HostFile file) {
  const auto known = open_.find(file.handle);
  if (known == open_.end()) return target().closeFile(file);
  Open open = std::move(known->second);
  open_.erase(known);
  open.reads.reset();
  std::exception_ptr failure;
  if (open.writes) {
    try {
      open.writes->drain();
      open.writes->throwIfFailed();
    } catch (...) {
      failure = std::current_exception();
    }
    open.writes.reset();
  }
  // The handle is released whatever failed before; the first failure is the one told.
  try {
    target().closeFile(file);
  } catch (...) {
    if (!failure) throw;
  }
  if (failure) std::rethrow_exception(failure);
}

HostFileSystem::FileExtent OverlappingFileSystem::fileExtent(HostFile file, std::uint64_t offset) {
  if (Open* open = find(file)) drainWrites(*open);
  return target().fileExtent(file, offset);
}

}  // namespace vantrel
