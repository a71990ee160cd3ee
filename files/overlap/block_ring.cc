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

BlockRing::BlockRing(std::size_t slots, std::size_t blockBytes)
    : count_(someSlots(slots)),
      blockBytes_(blockBytes),
      batch_(std::max<std::size_t>(1, slots / 16)),
      bytes_(new char[slots * blockBytes]),
      slots_(new Slot[slots]) {
  for (std::size_t i = 0; i < slots; ++i) slots_[i].data = bytes_.get() + i * blockBytes;
}

std::size_t BlockRing::freeSlots() {
  return freeSeen() > 0 ? freeSeen() : freeNow();
}

bool BlockRing::allGivenBack() {
  flush();
  return freeNow() == count_;
}

void BlockRing::push() {
  ++filler_.moved;
  if (filler_.moved - filler_.told.load(std::memory_order_relaxed) >= batch_) flush();
}

// The taker sleeps only once it has given back all it took, so what it has is what the filler
// told it less what it told back.
void BlockRing::flush() {
  tell(filler_, taker_, takerWake_, [&] {
    return static_cast<std::size_t>(filler_.moved - taker_.told.load(std::memory_order_acquire));
  });
}

std::size_t BlockRing::filledSlots() {
  return filledSeen() > 0 ? filledSeen() : filledNow();
}

void BlockRing::pop() {
  ++taker_.moved;
  if (taker_.moved - taker_.told.load(std::memory_order_relaxed) >= batch_) giveBack();
}

// Likewise the filler sleeps only once it has told all it filled.
void BlockRing::giveBack() {
  tell(taker_, filler_, fillerWake_, [&] {
    return count_ -
           static_cast<std::size_t>(filler_.told.load(std::memory_order_acquire) - taker_.moved);
  });
}

void BlockRing::wakeBoth() {
  const std::lock_guard lock(mutex_);
  fillerWake_.notify_one();
  takerWake_.notify_one();
}

}  // namespace vantrel
