// A bounded ring of blocks between two threads: one fills slots and hands them on in order, the
// other takes them in the same order and gives them back. Each side keeps its own count of what
// it has done and its last sight of the other side's, and tells the other side in batches (a
// sixteenth of the ring), so that a block passes without either side touching what the other
// writes. A side with nothing to do sleeps on a condition variable and is woken only when the
// other side has a batch ready for it, not once per block: a sleeper names how many slots it
// waits for, and the other side wakes it once that many are there.
//
// Threads: the filling side is one thread, which alone calls freeSlots, allGivenBack, back, push,
// flush and waitForFree; the taking side is one other thread, which alone calls filledSlots,
// front, prefetchNext, pop, giveBack and waitForFilled. Either side may call slots, blockBytes
// and wakeBoth. A thread takes a side over only once the thread before it on that side has been
// joined; the ring is made and destroyed while neither side is in a call.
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

  // Throws std::invalid_argument for a ring of no slot, std::bad_alloc without memory for it.
  BlockRing(std::size_t slots, std::size_t blockBytes);
  BlockRing(const BlockRing&) = delete;
  BlockRing& operator=(const BlockRing&) = delete;

  std::size_t slots() const { return count_; }
  std::size_t blockBytes() const { return blockBytes_; }

  // Filling side: slots it may fill now (looks at the other side only when it knows of none).
  std::size_t freeSlots();
  // Filling side: whether every slot it handed on has been given back.
  bool allGivenBack();
  // Filling side: the next slot to fill (freeSlots() > 0), then handed on. A slot handed on
  // reaches the other side with its batch, or at the next flush() or wait.
  Slot& back() { return slots_[filler_.moved % count_]; }
  void push();
  void flush();

  // Taking side: slots handed on that it may take now.
  std::size_t filledSlots();
  // Taking side: the oldest slot handed on (filledSlots() > 0), then given back. A slot given
  // back reaches the other side with its batch, or at the next giveBack() or wait.
  Slot& front() { return slots_[taker_.moved % count_]; }
  // Taking side: starts bringing the bytes of the slot after the front one into this core's
  // cache, if it is handed on, so that they are there when it is taken.
  void prefetchNext() const {
    if (filledSeen() < 2) return;
    const char* data = slots_[(taker_.moved + 1) % count_].data;
    for (std::size_t at = 0; at < blockBytes_; at += 64) __builtin_prefetch(data + at);
  }
  void pop();
  void giveBack();

  // Filling side: hands on what it filled, then sleeps until `wanted` (at least 1) slots are
  // free, or until `done()`, which is looked at under the ring's lock after every wake.
  template <typename Done>
  void waitForFree(std::size_t wanted, Done done) {
    flush();
    wait(filler_, fillerWake_, wanted, [&] { return freeNow() >= wanted || done(); });
  }
  // Taking side: gives back what it took, then sleeps until `wanted` slots are filled, or until
  // `done()`.
  template <typename Done>
  void waitForFilled(std::size_t wanted, Done done) {
    giveBack();
    wait(taker_, takerWake_, wanted, [&] { return filledNow() >= wanted || done(); });
  }
  // Wakes both sides to look at their `done()` again: called after what it looks at changed.
  void wakeBoth();

 private:
  // What one side has done and seen: `moved` slots since the start (filled, or taken) and its
  // last sight of the other side's `told`, both its own; `told`, how many of its moves it has
  // told the other side; `wants`, how many slots it sleeps for (0 while it is not asleep).
  struct alignas(64) Side {
    std::uint64_t moved = 0;
    std::uint64_t seen = 0;
    std::atomic<std::uint64_t> told{0};
    std::atomic<std::size_t> wants{0};
  };
  std::size_t freeSeen() const {
    return count_ - static_cast<std::size_t>(filler_.moved - filler_.seen);
  }
  std::size_t filledSeen() const { return static_cast<std::size_t>(taker_.seen - taker_.moved); }
  // The same, once the other side's count is looked at again.
  std::size_t freeNow() {
    filler_.seen = taker_.told.load();
    return freeSeen();
  }
  std::size_t filledNow() {
    taker_.seen = filler_.told.load();
    return filledSeen();
  }
  // Tells the other side how far `side` has moved; wakes it if it sleeps for no more slots than
  // `usable()` gives it now.
  template <typename Usable>
  void tell(Side& side, const Side& other, std::condition_variable& otherWake, Usable usable) {
    if (side.told.load(std::memory_order_relaxed) == side.moved) return;
    // Sequentially consistent, as the look at the other side's wish after it (see wait()).
    side.told.store(side.moved);
    const std::size_t wanted = other.wants.load();
    if (wanted == 0 || usable() < wanted) return;
    // Taken so that the sleeper is either still before its look (and sees the slots) or asleep.
    const std::lock_guard lock(mutex_);
    otherWake.notify_one();
  }

  template <typename Ready>
  void wait(Side& side, std::condition_variable& wake, std::size_t wanted, Ready ready) {
    std::unique_lock lock(mutex_);
    // Said before looking, both sequentially consistent: the other side tells how far it moved,
    // then looks at this, so either this side sees it moved or it sees the wish.
    side.wants.store(wanted);
    while (!ready()) wake.wait(lock);
    side.wants.store(0);
  }

  std::size_t count_;
  std::size_t blockBytes_;
  // Slots a side moves before it tells the other side.
  std::size_t batch_;
  std::unique_ptr<char[]> bytes_;
  std::unique_ptr<Slot[]> slots_;
  Side filler_;
  Side taker_;
  std::mutex mutex_;
  std::condition_variable fillerWake_;
  std::condition_variable takerWake_;
};

}  // namespace vantrel
