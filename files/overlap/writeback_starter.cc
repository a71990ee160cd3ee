/*
 * Passes ranges from one caller to one thread through a small circular queue guarded by mutex_.
 * The thread starts a range with the lock released, so start can queue more meanwhile, and busy_
 * marks that range as unfinished although it has left the queue. For this reason finish waits for
 * both an empty queue and a clear busy_.
 */
#include "files/overlap/writeback_starter.h"

namespace vantrel {

WritebackStarter::WritebackStarter(HostFileSystem& host, HostFile file, ThreadNamer nameThread)
    : host_(host), file_(file) {
  thread_ = std::thread([this, nameThread] {
    if (nameThread != nullptr) nameThread(THREAD_NAME);
    run();
  });
}

WritebackStarter::~WritebackStarter() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  threadWake_.notify_one();
  thread_.join();
}

void WritebackStarter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    threadWake_.wait(lock, [&] { return count_ > 0 || stopping_; });
    // Stopping, the ones handed over are still started.
    if (count_ == 0) return;
    const Range range = pending_[first_];
    first_ = (first_ + 1) % PENDING;
    --count_;
    busy_ = true;
    lock.unlock();
    host_.startWriteback(file_, range.offset, range.length);
    lock.lock();
    busy_ = false;
    callerWake_.notify_one();
  }
}

void WritebackStarter::start(std::uint64_t offset, std::uint64_t length) {
  std::unique_lock lock(mutex_);
  callerWake_.wait(lock, [&] { return count_ < PENDING; });
  // The first free place behind the queued ones, wrapping round: first_ 14 and count_ 3 give 17 %
  // 16 = 1.
  pending_[(first_ + count_) % PENDING] = {offset, length};
  ++count_;
  // Woken only when it sleeps: a busy thread looks at pending_ again before it does.
  if (count_ == 1 && !busy_) {
    lock.unlock();
    threadWake_.notify_one();
  }
}

void WritebackStarter::finish() {
  std::unique_lock lock(mutex_);
  callerWake_.wait(lock, [&] { return count_ == 0 && !busy_; });
}

}  // namespace vantrel
