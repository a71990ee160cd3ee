// The blocks of one file read ahead of its reader by a thread of its own, in order: each block
// one host read of the block's size at the offset where the block before it ended, so the host
// sees exactly the reads the reader would make, only earlier. The reading ends with the read
// that gives nothing (the end of the file), with a block that holds the end byte when there is
// one (the data ends there, so nothing behind it is read), or with a read that fails; a full ring
// waits until the reader has taken half of it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <thread>

#include "files/host/host_file_system.h"
#include "files/overlap/block_ring.h"
#include "files/overlap/thread_namer.h"

namespace vantrel {

class ReadAhead {
 public:
  // The name of its thread, as the host shows it.
  static constexpr const char* THREAD_NAME = "read-ahead";

  // Starts reading `file` at `offset`. Throws std::bad_alloc or std::system_error when there is
  // no memory or no thread for it, std::invalid_argument when `slots` is 0.
  // `nameThread`, when given, names the thread THREAD_NAME from within it.
  ReadAhead(HostFileSystem& host, HostFile file, std::uint64_t offset, std::size_t blockBytes,
            std::size_t slots, std::optional<char> endByte, ThreadNamer nameThread = nullptr);
  // Stops the reading and joins the thread.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next block, if it is the one at `offset` and `buffer` has the block's size: its bytes
  // are put into `buffer` and their count given, or the failure of its read is thrown as the
  // host threw it. nullopt when that block is not what was read ahead: the caller reads it
  // itself, and this read-ahead has no further use.
  std::optional<std::size_t> take(std::uint64_t offset, std::span<char> buffer);

 private:
  // The thread's work, on the filling side of the ring.
  void run(BlockRing::Producer& ring, std::uint64_t offset);

  HostFileSystem& host_;
  HostFile file_;
  std::optional<char> endByte_;
  BlockRing ring_;
  // The taking side, the reader's.
  BlockRing::Consumer reader_;
  std::atomic<bool> stopping_{false};
  // The thread has handed on its last block.
  std::atomic<bool> ended_{false};
  // The failure of the read in the slot marked failed; set before that slot is handed on.
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace vantrel
