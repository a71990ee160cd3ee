// A bounded ring of blocks between two threads: one fills slots and hands them on in order, the
// other takes them in the same order and gives them back. Each side keeps its own count of what
// it has done and its last sight of the other side's, and tells the other side in batches (a
// sixteenth of the ring), so that a block passes without either side touching what the other
// writes. A side with nothing to do sleeps on a condition variable and is woken only when the
// other side has a batch ready for it, not once per block: a sleeper names how many slots it
// waits for, and the other side wakes it once that many are there.
//
// Threads: the ring hands out its filling side (Producer) and its taking side (Consumer) once
// each, and each offers only its own calls; a side is worked by one thread, and another thread
// takes it over only once the thread before it has been joined. Any thread may call slots,
// blockBytes and wakeBoth. The ring is made and destroyed while neither side is in a call.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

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
  class Producer;
  class Consumer;

  // Throws std::invalid_argument for a ring of no slot, std::bad_alloc without memory for it.
  BlockRing(std::size_t slots, std::size_t blockBytes);
  BlockRing(const BlockRing&) = delete;
  BlockRing& operator=(const BlockRing&) = delete;

  // The two sides, for the threads that work them; each throws std::logic_error when its side
  // has been handed out already.
  Producer producer();
  Consumer consumer();

  std::size_t slots() const { return count_; }
  std::size_t blockBytes() const { return blockBytes_; }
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
  // Which sides have been handed out (looked at only then).
  bool producerOut_ = false;
  bool consumerOut_ = false;
};

// The filling side.
class BlockRing::Producer {
 public:
  Producer(Producer&& other) noexcept : ring_(std::exchange(other.ring_, nullptr)) {}
  Producer& operator=(Producer&&) = delete;

  std::size_t slots() const { return ring_->count_; }
  std::size_t blockBytes() const { return ring_->blockBytes_; }
  void wakeBoth() { ring_->wakeBoth(); }

  // Slots it may fill now (looks at the other side only when it knows of none).
  std::size_t freeSlots();
  // Whether every slot it handed on has been given back.
  bool allGivenBack();
  // The next slot to fill (freeSlots() > 0), then handed on. A slot handed on reaches the other
  // side with its batch, or at the next flush() or wait.
  Slot& back() { return ring_->slots_[ring_->filler_.moved % ring_->count_]; }
  void push();
  void flush();
  // Hands on what it filled, then sleeps until `wanted` (at least 1) slots are free, or until
  // `done()`, which is looked at under the ring's lock after every wake.
  template <typename Done>
  void waitForFree(std::size_t wanted, Done done) {
    flush();
    BlockRing& ring = *ring_;
    ring.wait(ring.filler_, ring.fillerWake_, wanted,
              [&] { return ring.freeNow() >= wanted || done(); });
  }

 private:
  friend class BlockRing;
  explicit Producer(BlockRing& ring) : ring_(&ring) {}
  BlockRing* ring_;
};

// The taking side.
class BlockRing::Consumer {
 public:
  Consumer(Consumer&& other) noexcept : ring_(std::exchange(other.ring_, nullptr)) {}
  Consumer& operator=(Consumer&&) = delete;

  std::size_t slots() const { return ring_->count_; }
  std::size_t blockBytes() const { return ring_->blockBytes_; }
  void wakeBoth() { ring_->wakeBoth(); }

  // Slots handed on that it may take now.
  std::size_t filledSlots();
  // The oldest slot handed on (filledSlots() > 0), then given back. A slot given back reaches
  // the other side with its batch, or at the next giveBack() or wait.
  Slot& front() { return ring_->slots_[ring_->taker_.moved % ring_->count_]; }
  // Starts bringing the bytes of the slot after the front one into this core's cache, if it is
  // handed on, so that they are there when it is taken.
  void prefetchNext() const {
    const BlockRing& ring = *ring_;
    if (ring.filledSeen() < 2) return;
    const char* data = ring.slots_[(ring.taker_.moved + 1) % ring.count_].data;
    for (std::size_t at = 0; at < ring.blockBytes_; at += 64) __builtin_prefetch(data + at);
  }
  void pop();
  void giveBack();
  // Gives back what it took, then sleeps until `wanted` slots are filled, or until `done()`.
  template <typename Done>
  void waitForFilled(std::size_t wanted, Done done) {
    giveBack();
    BlockRing& ring = *ring_;
    ring.wait(ring.taker_, ring.takerWake_, wanted,
              [&] { return ring.filledNow() >= wanted || done(); });
  }

 private:
  friend class BlockRing;
  explicit Consumer(BlockRing& ring) : ring_(&ring) {}
  BlockRing* ring_;
};

}  // namespace vantrel
