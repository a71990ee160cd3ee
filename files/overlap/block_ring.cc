/*
 * Passes blocks between two threads by means of two counts that only grow; a count modulo count_
 * picks the slot, and their difference tells a full ring from an empty one. push() and pop()
 * advance a side's own count and publish it a batch at a time, while flush() and giveBack()
 * publish at once and wake a sleeper whose wish is met.
 */
#include "files/overlap/block_ring.h"

#include <algorithm>
#include <stdexcept>

namespace vantrel {
namespace {

std::size_t someSlots(std::size_t slots) {
  if (slots == 0) throw std::invalid_argument("a block ring needs one slot at least");
  return slots;
}

}  // namespace

// A ring of 64 slots tells in batches of 4; for 8 slots the division gives 0, raised to 1.
BlockRing::BlockRing(std::size_t slots, std::size_t blockBytes)
    : count_(someSlots(slots)),
      blockBytes_(blockBytes),
      batch_(std::max<std::size_t>(1, slots / 16)),
      bytes_(new char[slots * blockBytes]),
      slots_(new Slot[slots]) {
  for (std::size_t i = 0; i < slots; ++i) slots_[i].data = bytes_.get() + i * blockBytes;
}

BlockRing::Producer BlockRing::producer() {
  if (producerOut_) throw std::logic_error("the filling side of a block ring is handed out once");
  producerOut_ = true;
  return Producer(*this);
}

BlockRing::Consumer BlockRing::consumer() {
  if (consumerOut_) throw std::logic_error("the taking side of a block ring is handed out once");
  consumerOut_ = true;
  return Consumer(*this);
}

// The remembered count may lag but never overstates, since the taker only gives back more; the
// shared count is loaded only when none are known free.
std::size_t BlockRing::Producer::freeSlots() {
  BlockRing& ring = *ring_;
  return ring.freeSeen() > 0 ? ring.freeSeen() : ring.freeNow();
}

bool BlockRing::Producer::allGivenBack() {
  flush();
  return ring_->freeNow() == ring_->count_;
}

void BlockRing::Producer::push() {
  Side& filler = ring_->filler_;
  ++filler.moved;
  if (filler.moved - filler.told.load(std::memory_order_relaxed) >= ring_->batch_) flush();
}

// The taker sleeps only once it has given back all it took, so what it has is what the filler
// told it less what it told back.
void BlockRing::Producer::flush() {
  BlockRing& ring = *ring_;
  ring.tell(ring.filler_, ring.taker_, ring.takerWake_, [&] {
    return static_cast<std::size_t>(ring.filler_.moved -
                                    ring.taker_.told.load(std::memory_order_acquire));
  });
}

std::size_t BlockRing::Consumer::filledSlots() {
  BlockRing& ring = *ring_;
  return ring.filledSeen() > 0 ? ring.filledSeen() : ring.filledNow();
}

void BlockRing::Consumer::pop() {
  Side& taker = ring_->taker_;
  ++taker.moved;
  if (taker.moved - taker.told.load(std::memory_order_relaxed) >= ring_->batch_) giveBack();
}

// Likewise the filler sleeps only once it has told all it filled.
void BlockRing::Consumer::giveBack() {
  BlockRing& ring = *ring_;
  // With 16 slots, 40 told and 30 taken, 10 are still filled and 6 are free.
  ring.tell(ring.taker_, ring.filler_, ring.fillerWake_, [&] {
    return ring.count_ - static_cast<std::size_t>(
                             ring.filler_.told.load(std::memory_order_acquire) - ring.taker_.moved);
  });
}

void BlockRing::wakeBoth() {
  // Without the lock the notify could fall between a sleeper's look at `done()` and its sleep, and
  // be lost.
  const std::lock_guard lock(mutex_);
  fillerWake_.notify_one();
  takerWake_.notify_one();
}

}  // namespace vantrel
