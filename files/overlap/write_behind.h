// The writes of one file made behind its writer by a thread of its own: the writer hands each
// block over and goes on, the thread makes the host calls in the order they were handed over,
// each block one host write at its offset, and a switch to writing at the file's end
// (writeAtEndFromHere) in its place among them. A writeback is started once the writes before it
// are made, by a thread of its own (WritebackStarter), while the later writes go on; where there is
// no thread for it, the write-behind thread starts it in its place. A write that fails ends the
// writing for good: every
// block handed over after it is dropped unwritten, so the file never has a hole. The failure is
// thrown at the writer's next write, or at the latest by the drain before the file is synced or
// closed; from then on every write throws it again, and so does throwIfFailed. Called by one
// writer thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <thread>

#include "files/host/host_file_system.h"
#include "files/overlap/block_ring.h"
#include "files/overlap/thread_namer.h"
#include "files/overlap/writeback_starter.h"

namespace vantrel {

class WriteBehind {
 public:
  // The name of its thread, as the host shows it.
  static constexpr const char* THREAD_NAME = "write-behind";

  // Throws std::bad_alloc or std::system_error when there is no memory or no thread for it,
  // std::invalid_argument when `slots` is 0.
  // `nameThread`, when given, names the thread THREAD_NAME from within it.
  WriteBehind(HostFileSystem& host, HostFile file, std::size_t blockBytes, std::size_t slots,
              ThreadNamer nameThread = nullptr);
  // Makes the calls still handed over, then joins the thread.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Hands over writeAt(offset, bytes), at most a block; throws the failure of an earlier write.
  void write(std::uint64_t offset, std::span<const char> bytes);
  // Hands over writeAtEndFromHere, made after the writes handed over before it and before the
  // later ones, and failing as a write does; throws the failure of an earlier write.
  void writeAtEndFromHere();
  // Hands over startWriteback(offset, length), made after the writes handed over before it.
  void startWriteback(std::uint64_t offset, std::uint64_t length);
  // Waits until every call handed over has been made, writebacks too; then throws the failure of
  // a write that no call has thrown yet.
  void drain();
  // Throws the failure once some write has failed, told before or not.
  void throwIfFailed();
  // Some write has failed (seen once drain() has returned: the thread makes no call then).
  bool failed() const { return failed_.load(); }

 private:
  // The thread's work, on the taking side of the ring.
  void run(BlockRing::Consumer& ring);

  HostFileSystem& host_;
  HostFile file_;
  ThreadNamer nameThread_;
  BlockRing ring_;
  // The filling side, the writer's.
  BlockRing::Producer writer_;
  std::atomic<bool> stopping_{false};
  // The writer waits for the last calls: the thread makes them however few there are.
  std::atomic<bool> draining_{false};
  std::atomic<bool> failed_{false};
  // Set by the thread before failed_.
  std::exception_ptr failure_;
  // The writer has been told of the failure (the writer's own).
  bool reported_ = false;
  // Made by the writer before it hands over the first writeback (null when it could not be);
  // used by the thread. Destroyed after the thread is joined.
  std::unique_ptr<WritebackStarter> writebacks_;
  bool writebacksTried_ = false;
  std::thread thread_;
};

}  // namespace vantrel
