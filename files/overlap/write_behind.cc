/*
 * Queues the writer's calls as slots in a ring, each marked with its kind, for a thread that takes
 * them in order and makes the matching host call. The bytes are copied into the slot, so the
 * caller may reuse its buffer once write returns. A failure is kept in failure_, announced by
 * failed_ and thrown on the writer's side by throwIfFailed. In drain the two sides meet: it waits
 * for an empty ring, then for the writebacks.
 */
#include "files/overlap/write_behind.h"

#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace vantrel {
namespace {

constexpr int WRITE = 0;
constexpr int WRITEBACK = 1;
constexpr int AT_END = 2;

}  // namespace

WriteBehind::WriteBehind(HostFileSystem& host, HostFile file, std::size_t blockBytes,
                         std::size_t slots, ThreadNamer nameThread)
    : host_(host),
      file_(file),
      nameThread_(nameThread),
      ring_(slots, blockBytes),
      writer_(ring_.producer()) {
  thread_ = std::thread([this, nameThread, taker = ring_.consumer()]() mutable {
    if (nameThread != nullptr) nameThread(THREAD_NAME);
    run(taker);
  });
}

WriteBehind::~WriteBehind() {
  writer_.flush();
  stopping_.store(true);
  writer_.wakeBoth();
  thread_.join();
}

void WriteBehind::run(BlockRing::Consumer& ring) {
  const std::size_t half = (ring.slots() + 1) / 2;
  for (;;) {
    if (ring.filledSlots() == 0) {
      if (stopping_.load()) return;
      // Woken for half a ring, or for whatever is there once the writer drains or stops.
      ring.waitForFilled(
          half, [&] { return stopping_.load() || (draining_.load() && ring.filledSlots() > 0); });
      // Stopping with nothing left: looked at again above.
      if (ring.filledSlots() == 0) {
        if (stopping_.load()) return;
        continue;
      }
    }
    BlockRing::Slot& slot = ring.front();
    ring.prefetchNext();
    // After a failure the slots are still popped, without a host call; otherwise a writer waiting
    // for room or in drain would never wake.
    if (!failed_.load()) {
      try {
        if (slot.kind == WRITE) {
          host_.writeAt(file_, slot.offset,
                        std::span<const char>(slot.data, static_cast<std::size_t>(slot.size)));
        } else if (slot.kind == AT_END) {
          host_.writeAtEndFromHere(file_);
        } else if (writebacks_) {
          writebacks_->start(slot.offset, slot.size);
        } else {
          host_.startWriteback(file_, slot.offset, slot.size);
        }
      } catch (...) {
        // Stored before failed_ turns true, because the writer reads failure_ without a lock as
        // soon as it sees the flag.
        failure_ = std::current_exception();
        failed_.store(true);
      }
    }
    // Given back only after its call, so the writer cannot refill slot.data while the host is
    // still reading it.
    ring.pop();
  }
}

void WriteBehind::throwIfFailed() {
  if (!failed_.load()) return;
  reported_ = true;
  std::rethrow_exception(failure_);
}

void WriteBehind::write(std::uint64_t offset, std::span<const char> bytes) {
  throwIfFailed();
  if (writer_.freeSlots() == 0) {
    writer_.waitForFree((writer_.slots() + 1) / 2, [] { return false; });
  }
  BlockRing::Slot& slot = writer_.back();
  slot.kind = WRITE;
  slot.offset = offset;
  slot.size = bytes.size();
  std::memcpy(slot.data, bytes.data(), bytes.size());
  writer_.push();
}

void WriteBehind::writeAtEndFromHere() {
  throwIfFailed();
  if (writer_.freeSlots() == 0) {
    writer_.waitForFree((writer_.slots() + 1) / 2, [] { return false; });
  }
  BlockRing::Slot& slot = writer_.back();
  slot.kind = AT_END;
  slot.offset = 0;
  slot.size = 0;
  writer_.push();
}

void WriteBehind::startWriteback(std::uint64_t offset, std::uint64_t length) {
  if (failed_.load()) return;
  if (!writebacksTried_) {
    // Tried once only: after a failure writebacks_ stays null, and run makes the host call itself
    // for each WRITEBACK slot.
    writebacksTried_ = true;
    try {
      writebacks_ = std::make_unique<WritebackStarter>(host_, file_, nameThread_);
    } catch (const std::bad_alloc&) {
      // Started by the write-behind thread itself.
    } catch (const std::system_error&) {
    }
  }
  if (writer_.freeSlots() == 0) {
    writer_.waitForFree((writer_.slots() + 1) / 2, [] { return false; });
  }
  BlockRing::Slot& slot = writer_.back();
  slot.kind = WRITEBACK;
  slot.offset = offset;
  slot.size = length;
  writer_.push();
}

void WriteBehind::drain() {
  if (!writer_.allGivenBack()) {
    // With 3 calls queued in a ring of 256 the thread could sleep on until 128 are there; this
    // flag lets it take the 3.
    draining_.store(true);
    writer_.wakeBoth();
    writer_.waitForFree(writer_.slots(), [] { return false; });
    draining_.store(false);
  }
  // Has to follow the wait above, since the thread may hand ranges to writebacks_ until the ring
  // is empty.
  if (writebacks_) writebacks_->finish();
  if (!reported_) throwIfFailed();
}

}  // namespace vantrel
