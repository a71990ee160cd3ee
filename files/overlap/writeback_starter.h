// The writeback of ranges of one file started by a thread of its own (HostFileSystem::
// startWriteback), in the order they are handed over. The host takes about as long to start a
// mebibyte's writeback as to make a few hundred block writes; the write-behind thread hands each
// range over once it has written it and goes on writing, where it would wait for the host.
// A writeback is only a hint: it never fails, and nothing is told back. Called by one thread.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "files/host/host_file_system.h"
#include "files/overlap/thread_namer.h"

namespace vantrel {

class WritebackStarter {
 public:
  // The name of its thread, as the host shows it.
  static constexpr const char* THREAD_NAME = "writeback";

  // Throws std::system_error when there is no thread for it.
  // `nameThread`, when given, names the thread THREAD_NAME from within it.
  WritebackStarter(HostFileSystem& host, HostFile file, ThreadNamer nameThread = nullptr);
  // Starts the writebacks still handed over, then joins the thread.
  ~WritebackStarter();
  WritebackStarter(const WritebackStarter&) = delete;
  WritebackStarter& operator=(const WritebackStarter&) = delete;

  // Hands over startWriteback(offset, length); waits only while PENDING of them are still to
  // be started.
  void start(std::uint64_t offset, std::uint64_t length);
  // Waits until every writeback handed over has been started.
  void finish();

  // Writebacks handed over and not started yet, at most.
  static constexpr std::size_t PENDING = 16;

 private:
  struct Range {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };
  void run();

  HostFileSystem& host_;
  HostFile file_;
  std::mutex mutex_;
  // The thread sleeps on it for work, the caller for room or for the end of the work.
  std::condition_variable threadWake_;
  std::condition_variable callerWake_;
  std::array<Range, PENDING> pending_{};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  // The thread is starting one it has taken off pending_.
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vantrel
