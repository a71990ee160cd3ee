// A bounded ring of blocks between two threads: one fills slots and hands them on in order, the
// other takes them in the same order and gives them back. A side with nothing to do sleeps on a
// condition variable and is woken only when the other side has a batch ready for it, not once
// per block: a sleeper names how many slots it waits for, and the other side wakes it once that
// many are there.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vantrel {

class BlockRing {
 public:
  // One block's place: its bytes and what the two sides say about them.
  struct Slot {
    std::uint64_t offset = 0;
    // Bytes in `data`, or, for a slot that carries no data, a length.
    std::uint64_t size = 0;
    // What the slot is, as the two sides agree (0 unless they say otherwise).
    int kind = 0;
    char* data = nullptr;
  };

  BlockRing(std::size_t slots, std::size_t blockBytes);
  BlockRing(const BlockRing&) = delete;
  BlockRing& operator=(const BlockRing&) = delete;

  std::size_t slots() const { return count_; }
  std::size_t blockBytes() const { return blockBytes_; }
  // Slots handed on and not yet given back.
  std::size_t filled() const { return static_cast<std::size_t>(head_.load() - tail_.load()); }
  std::size_t free() const { return slots() - filled(); }

  // Filling side: the next slot to fill (free() > 0), then handed on.
  Slot& back() { return slots_[head_.load(std::memory_order_relaxed) % count_]; }
  void push();
  // Taking side: the oldest slot handed on (filled() > 0), then given back.
  Slot& front() { return slots_[tail_.load(std::memory_order_relaxed) % count_]; }
  void pop();

  // Filling side: sleeps until `wanted` (at least 1) slots are free, or until `done()`, which is
  // looked at under the ring's lock after every wake.
  template <typename Done>
  void waitForFree(std::size_t wanted, Done done) {
    wait(
        fillerWants_, fillerWake_, [&] { return free() >= wanted || done(); }, wanted);
  }
  // Taking side: sleeps until `wanted` slots are filled, or until `done()`.
  template <typename Done>
  void waitForFilled(std::size_t wanted, Done done) {
    wait(
        takerWants_, takerWake_, [&] { return filled() >= wanted || done(); }, wanted);
  }
  // Wakes both sides to look at their `done()` again: called after what it looks at changed.
  void wakeBoth();

 private:
  template <typename Ready>
  void wait(std::atomic<std::size_t>& wants, std::condition_variable& wake, Ready ready,
            std::size_t wanted) {
    std::unique_lock lock(mutex_);
    // Said before looking, so that the other side, which moves its index before it looks at
    // this, either is seen to have moved or sees the wish (both are sequentially consistent).
    wants.store(wanted);
    while (!ready()) wake.wait(lock);
    wants.store(0);
  }
  // Wakes the side that waits for `wants` slots, once `available` reach that many.
  void wakeIfReady(const std::atomic<std::size_t>& wants, std::condition_variable& wake,
                   std::size_t available);

  std::size_t count_;
  std::size_t blockBytes_;
  std::unique_ptr<char[]> bytes_;
  std::unique_ptr<Slot[]> slots_;
  // Slots handed on and given back since the start; only their own side moves each.
  alignas(64) std::atomic<std::uint64_t> head_{0};
  alignas(64) std::atomic<std::uint64_t> tail_{0};
  // How many slots a sleeping side waits for; 0 while it is not asleep.
  alignas(64) std::atomic<std::size_t> fillerWants_{0};
  std::atomic<std::size_t> takerWants_{0};
  std::mutex mutex_;
  std::condition_variable fillerWake_;
  std::condition_variable takerWake_;
};

}  // namespace vantrel
