// The ring of blocks between two threads: whatever its size and however either side is held
// up, every block filled reaches the taking side exactly once, in order, with its bytes, and
// neither side is ever offered a slot the other still holds. A ring of no slot is refused, and
// so is a side asked for again.
#include "files/overlap/block_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>

#include "support/hang_guard.h"

namespace vantrel::test {
namespace {

constexpr std::size_t BLOCK_BYTES = 64;
constexpr std::uint64_t BLOCKS = 2000;
// Sizes 1 to 9 tell the other side of every slot; 48 and 256, in batches of 3 and 16.
constexpr std::size_t RING_SIZES[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 48, 256};

char blockByte(std::uint64_t block, std::size_t at) {
  return static_cast<char>(block * 131 + at * 7);
}

// What one side does between its calls: now and then it sleeps a little (one call in `sleepy`,
// none when 0) or lets the other thread run; how many slots it waits for is drawn too.
class Pace {
 public:
  Pace(std::uint32_t seed, unsigned sleepy) : random_(seed), sleepy_(sleepy) {}

  void between() {
    if (sleepy_ != 0 && random_() % sleepy_ == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(random_() % 200));
    } else if (random_() % 4 == 0) {
      std::this_thread::yield();
    }
  }
  std::size_t wanted(std::size_t slots) { return 1 + random_() % slots; }
  bool now() { return random_() % 8 == 0; }

 private:
  std::mt19937 random_;
  unsigned sleepy_;
};

// One pass of BLOCKS blocks through a ring of `slots`, the sides paced by `fillerSleepy` and
// `takerSleepy`.
struct Pass {
  std::size_t slots;
  unsigned fillerSleepy;
  unsigned takerSleepy;
  std::uint32_t seed;
};

class RingPass {
 public:
  explicit RingPass(const Pass& pass)
      : pass_(pass),
        ring_(pass.slots, BLOCK_BYTES),
        filler_(ring_.producer()),
        taker_(ring_.consumer()) {}

  void run() {
    std::thread filler([this] { fill(); });
    std::thread taker([this] { take(); });
    const bool ended = waitUntil([this] { return sidesEnded_.load() == 2; });
    if (!ended) {
      // The sides look at giveUp_ after every wake: a lost wake-up ends here, not in a hang.
      giveUp_.store(true);
      ring_.wakeBoth();
    }
    filler.join();
    taker.join();
    EXPECT_TRUE(ended) << "the sides hung, " << filled_.load() << " blocks filled and "
                       << taken_.load() << " taken";
    EXPECT_EQ(fillerFault_, "");
    EXPECT_EQ(takerFault_, "");
    EXPECT_EQ(filled_.load(), BLOCKS);
    EXPECT_EQ(taken_.load(), BLOCKS);
    // Both sides' own counts at the end: every slot given back, none left to take.
    EXPECT_TRUE(filler_.allGivenBack());
    EXPECT_EQ(filler_.freeSlots(), pass_.slots);
    EXPECT_EQ(taker_.filledSlots(), 0u);
  }

 private:
  void fill() {
    Pace pace(pass_.seed, pass_.fillerSleepy);
    const std::size_t slots = pass_.slots;
    std::uint64_t block = 0;
    while (block < BLOCKS && !giveUp_.load()) {
      const std::size_t free = filler_.freeSlots();
      // Read after the ring: the taker counts a block before it gives the slot back. Relaxed,
      // as every count of the test: what orders the slots' bytes must be the ring alone.
      const std::uint64_t taken = taken_.load(std::memory_order_relaxed);
      const auto inUse = static_cast<std::size_t>(block - taken);
      if ((inUse > slots || free > slots - inUse) && fillerFault_.empty()) {
        fillerFault_ = std::to_string(free) + " slots free with " + std::to_string(block) +
                       " filled and " + std::to_string(taken) + " taken";
      }
      if (free == 0) {
        filler_.waitForFree(pace.wanted(slots), [this] { return giveUp_.load(); });
        continue;
      }
      BlockRing::Slot& slot = filler_.back();
      slot.offset = block;
      slot.size = block * 3;
      slot.kind = static_cast<int>(block % 5);
      for (std::size_t at = 0; at < BLOCK_BYTES; ++at) slot.data[at] = blockByte(block, at);
      filled_.store(++block, std::memory_order_relaxed);
      filler_.push();
      if (pace.now()) filler_.flush();
      pace.between();
    }
    filler_.flush();
    fillerEnded_.store(true);
    filler_.wakeBoth();
    ++sidesEnded_;
  }

  void take() {
    Pace pace(pass_.seed + 1, pass_.takerSleepy);
    const std::size_t slots = pass_.slots;
    std::uint64_t block = 0;
    for (;;) {
      const std::size_t ready = taker_.filledSlots();
      const std::uint64_t filled = filled_.load(std::memory_order_relaxed);
      if (ready > static_cast<std::size_t>(filled - block) && takerFault_.empty()) {
        takerFault_ = std::to_string(ready) + " slots to take with " + std::to_string(filled) +
                      " filled and " + std::to_string(block) + " taken";
      }
      if (ready == 0) {
        // Looked at before the ring, as the read-ahead's reader does: a block handed on before
        // the end is seen then.
        if (fillerEnded_.load()) {
          if (taker_.filledSlots() > 0) continue;
          break;
        }
        if (giveUp_.load()) break;
        taker_.waitForFilled(pace.wanted(slots),
                             [this] { return fillerEnded_.load() || giveUp_.load(); });
        continue;
      }
      const BlockRing::Slot& slot = taker_.front();
      taker_.prefetchNext();
      checkSlot(slot, block);
      taken_.store(++block, std::memory_order_relaxed);
      taker_.pop();
      if (pace.now()) taker_.giveBack();
      pace.between();
    }
    taker_.giveBack();
    ++sidesEnded_;
  }

  void checkSlot(const BlockRing::Slot& slot, std::uint64_t block) {
    if (!takerFault_.empty()) return;
    bool whole =
        slot.offset == block && slot.size == block * 3 && slot.kind == static_cast<int>(block % 5);
    for (std::size_t at = 0; whole && at < BLOCK_BYTES; ++at) {
      whole = slot.data[at] == blockByte(block, at);
    }
    if (!whole) {
      takerFault_ = "block " + std::to_string(block) + " arrived as block " +
                    std::to_string(slot.offset) + " or with other bytes";
    }
  }

  Pass pass_;
  BlockRing ring_;
  // Each worked by its thread, and by this one once both are joined.
  BlockRing::Producer filler_;
  BlockRing::Consumer taker_;
  std::atomic<std::uint64_t> filled_{0};
  std::atomic<std::uint64_t> taken_{0};
  std::atomic<bool> fillerEnded_{false};
  std::atomic<bool> giveUp_{false};
  std::atomic<int> sidesEnded_{0};
  // Each side's first fault seen, written by that side only.
  std::string fillerFault_;
  std::string takerFault_;
};

// Each side offers its own calls alone, and is not copied: a thread that holds one cannot make
// the other side's calls.
template <typename Side>
constexpr bool fills = requires(Side& side) {
  side.back();
  side.push();
};
template <typename Side>
constexpr bool takes = requires(Side& side) {
  side.front();
  side.pop();
};
static_assert(fills<BlockRing::Producer> && !takes<BlockRing::Producer>);
static_assert(takes<BlockRing::Consumer> && !fills<BlockRing::Consumer>);
static_assert(!fills<BlockRing> && !takes<BlockRing>);
static_assert(!std::is_copy_constructible_v<BlockRing::Producer> &&
              !std::is_copy_constructible_v<BlockRing::Consumer>);

TEST(BlockRingTest, EveryBlockArrivesOnceAndInOrderWhateverTheSizeAndThePace) {
  // Both sides quick, the filler held up, the taker held up, both held up now and then.
  const std::pair<unsigned, unsigned> paces[] = {{0, 0}, {4, 0}, {0, 4}, {16, 16}};
  std::uint32_t seed = 1;
  for (std::size_t slots : RING_SIZES) {
    for (const auto& [fillerSleepy, takerSleepy] : paces) {
      SCOPED_TRACE("ring of " + std::to_string(slots) + ", filler pace " +
                   std::to_string(fillerSleepy) + ", taker pace " + std::to_string(takerSleepy));
      RingPass(Pass{slots, fillerSleepy, takerSleepy, seed += 2}).run();
    }
  }
}

TEST(BlockRingTest, RefusesARingOfNoSlotAndASideAskedForAgain) {
  EXPECT_THROW(BlockRing(0, BLOCK_BYTES), std::invalid_argument);
  BlockRing one(1, BLOCK_BYTES);
  const BlockRing::Producer filler = one.producer();
  const BlockRing::Consumer taker = one.consumer();
  EXPECT_EQ(filler.slots(), 1u);
  EXPECT_EQ(taker.blockBytes(), BLOCK_BYTES);
  EXPECT_THROW(one.producer(), std::logic_error);
  EXPECT_THROW(one.consumer(), std::logic_error);
}

}  // namespace
}  // namespace vantrel::test
