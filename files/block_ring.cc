/*
 * Pushing and popping each advance an atomic counter without the lock, then take the mutex only to
 * wake a sleeper whose wanted count is reached.
 */
#include "files/block_ring.h"

namespace vantrel {

BlockRing::BlockRing(std::size_t slots, std::size_t blockBytes)
    : count_(slots),
      blockBytes_(blockBytes),
      bytes_(new char[slots * blockBytes]),
      slots_(new Slot[slots]) {
  for (std::size_t i = 0; i < slots; ++i) slots_[i].data = bytes_.get() + i * blockBytes;
}

void BlockRing::push() {
  head_.fetch_add(1);
  wakeIfReady(takerWants_, takerWake_, filled());
}

void BlockRing::pop() {
  tail_.fetch_add(1);
  wakeIfReady(fillerWants_, fillerWake_, free());
}

void BlockRing::wakeIfReady(const std::atomic<std::size_t>& wants, std::condition_variable& wake,
                            std::size_t available) {
  const std::size_t wanted = wants.load();
  // A taker wanting 4 sleeps through the pushes that leave 1, 2 and 3 filled.
  if (wanted == 0 || available < wanted) return;
  // Taken so that the sleeper is either still before its look (and sees the slots) or asleep.
  const std::lock_guard lock(mutex_);
  wake.notify_one();
}

void BlockRing::wakeBoth() {
  // Without the lock, the notice could fall between a sleeper's look at `done()` and its sleep,
  // and be lost.
  const std::lock_guard lock(mutex_);
  fillerWake_.notify_one();
  takerWake_.notify_one();
}

}  // namespace vantrel
