// The host file system with the host's work on a file overlapped with the caller's, as the
// caller asks (willUse): a file read block after block from its start is read ahead, and one
// written block after block is written behind, each by a thread of its own (ReadAhead,
// WriteBehind). The host sees the same calls per file, in the same order, as the caller makes
// them, but for a writeback (startWriteback), which a thread of the write-behind's own starts once
// the writes before it are made, while the later ones go on. A failed read is thrown by the read of
// that block; a failed write ends every later write to the file (so it has no hole) and is told as
// the seam's writeAt says: by readAt and fileSize until it has been told, and for good by every
// later writeAt, writeAtEndFromHere, syncFile and closeFile (the last two once their host call is
// made). Every other call goes straight to the host once the file's queued writes are made. Called
// by one thread.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>

#include "files/host/forwarding_file_system.h"
#include "files/host/host_file_system.h"
#include "files/overlap/read_ahead.h"
#include "files/overlap/write_behind.h"

namespace vantrel {

// Blocks in each ring of a read-ahead or a write-behind: 128 KiB. A side that has to wait
// sleeps until half a ring is ready for it, and each sleep and wake costs the host several
// microseconds of its own (tens on a virtual machine); with half a ring of 128 blocks they come
// once per 128 host calls at most, a few per cent of the merge's time, where rings of a few
// blocks would double it.
inline constexpr std::size_t OVERLAP_RING_BLOCKS = 256;

class OverlappingFileSystem final : public ForwardingFileSystem {
 public:
  // Files are overlapped through rings of `slots` blocks. Throws std::invalid_argument when
  // `slots` is 0.
  // `nameThread`, when given, names each thread of the layer from within it (the host's tools
  // show them as ReadAhead::THREAD_NAME and WriteBehind::THREAD_NAME).
  OverlappingFileSystem(HostFileSystem& real, std::size_t slots, ThreadNamer nameThread = nullptr);
  // Makes the writes still queued and joins every thread; files left open stay open.
  ~OverlappingFileSystem() override;

  HostFile openFile(const std::string& path, OpenMode mode) override;
  HostFile createFile(const std::string& path) override;
  HostFile createFileLike(const std::string& path, HostFile model) override;
  std::size_t readAt(HostFile file, std::uint64_t offset, std::span<char> buffer) override;
  void writeAt(HostFile file, std::uint64_t offset, std::span<const char> bytes) override;
  void writeAtEndFromHere(HostFile file) override;
  std::uint64_t fileSize(HostFile file) override;
  void startWriteback(HostFile file, std::uint64_t offset, std::uint64_t length) override;
  void syncFile(HostFile file) override;
  void closeFile(HostFile file) override;
  // The reads ahead end and the queued writes are made first.
  void truncateFile(HostFile file, std::uint64_t length) override;
  FileExtent fileExtent(HostFile file, std::uint64_t offset) override;
  void willUse(HostFile file, const FileUse& use) override;

 private:
  // What is known of an open file.
  struct Open {
    // What the caller will do with the file, once it has said so.
    std::optional<FileUse> use;
    // No read-ahead is started again once one has been given up.
    bool readsSettled = false;
    std::unique_ptr<ReadAhead> reads;
    std::unique_ptr<WriteBehind> writes;
  };
  Open* find(HostFile file);
  // The file's queued writes made; their failure thrown.
  void drainWrites(Open& open);

  std::size_t slots_;
  ThreadNamer nameThread_;
  std::map<int, Open> open_;
};

}  // namespace vantrel
