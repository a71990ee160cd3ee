#include "files/overlap/write_behind.h"

#include <cstring>
#include <thread>

namespace vantrel {
namespace {

constexpr int WRITE = 0;
constexpr int WRITEBACK = 1;
constexpr int AT_END = 2;

}  // namespace

WriteBehind::WriteBehind(HostFileSystem& host, HostFile file, std::size_t blockBytes,
                         std::size_t slots, ThreadNamer nameThread)
    : host_(host), file_(file), ring_(slots, blockBytes) {
  thread_ = std::thread([this, nameThread] {
    if (nameThread != nullptr) nameThread(THREAD_NAME);
    run();
  });
}

WriteBehind::~WriteBehind() {
  ring_.flush();
  stopping_.store(true);
  ring_.wakeBoth();
  thread_.join();
}

void WriteBehind::run() {
  const std::size_t half = (ring_.slots() + 1) / 2;
  for (;;) {
    if (ring_.filledSlots() == 0) {
      if (stopping_.load()) return;
      // Woken for half a ring, or for whatever is there once the writer drains or stops.
      ring_.waitForFilled(
          half, [&] { return stopping_.load() || (draining_.load() && ring_.filledSlots() > 0); });
      // Stopping with nothing left: looked at again above.
      if (ring_.filledSlots() == 0) {
        if (stopping_.load()) return;
        continue;
      }
    }
    BlockRing::Slot& slot = ring_.front();
    ring_.prefetchNext();
    if (!failed_.load()) {
      try {
        if (slot.kind == WRITE) {
          host_.writeAt(file_, slot.offset,
                        std::span<const char>(slot.data, static_cast<std::size_t>(slot.size)));
        } else if (slot.kind == AT_END) {
          host_.writeAtEndFromHere(file_);
        } else {
          host_.startWriteback(file_, slot.offset, slot.size);
        }
      } catch (...) {
        failure_ = std::current_exception();
        failed_.store(true);
      }
    }
    ring_.pop();
  }
}

void WriteBehind::throwIfFailed() {
  if (!failed_.load()) return;
  reported_ = true;
  std::rethrow_exception(failure_);
}

void WriteBehind::write(std::uint64_t offset, std::span<const char> bytes) {
  throwIfFailed();
  if (ring_.freeSlots() == 0) ring_.waitForFree((ring_.slots() + 1) / 2, [] { return false; });
  BlockRing::Slot& slot = ring_.back();
  slot.kind = WRITE;
  slot.offset = offset;
  slot.size = bytes.size();
  std::memcpy(slot.data, bytes.data(), bytes.size());
  ring_.push();
}

void WriteBehind::writeAtEndFromHere() {
  throwIfFailed();
  if (ring_.freeSlots() == 0) ring_.waitForFree((ring_.slots() + 1) / 2, [] { return false; });
  BlockRing::Slot& slot = ring_.back();
  slot.kind = AT_END;
  slot.offset = 0;
  slot.size = 0;
  ring_.push();
}

void WriteBehind::startWriteback(std::uint64_t offset, std::uint64_t length) {
  if (failed_.load()) return;
  if (ring_.freeSlots() == 0) ring_.waitForFree((ring_.slots() + 1) / 2, [] { return false; });
  BlockRing::Slot& slot = ring_.back();
  slot.kind = WRITEBACK;
  slot.offset = offset;
  slot.size = length;
  ring_.push();
}

void WriteBehind::drain() {
  if (!ring_.allGivenBack()) {
    draining_.store(true);
    ring_.wakeBoth();
    ring_.waitForFree(ring_.slots(), [] { return false; });
    draining_.store(false);
  }
  if (!reported_) throwIfFailed();
}

}  // namespace vantrel
