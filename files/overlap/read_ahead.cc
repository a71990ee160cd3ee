/*
 * Reads a file on a thread of its own into a ring of blocks, from which take copies them out on
 * the caller's thread. Each slot carries the offset it was read at, which lets take tell whether
 * the caller still reads in step. A failed read goes through the ring as a slot too, so the blocks
 * before it are delivered first.
 */
#include "files/overlap/read_ahead.h"

#include <cstring>
#include <thread>

namespace vantrel {
namespace {

constexpr int FAILED = 1;

}  // namespace

ReadAhead::ReadAhead(HostFileSystem& host, HostFile file, std::uint64_t offset,
                     std::size_t blockBytes, std::size_t slots, std::optional<char> endByte,
                     ThreadNamer nameThread)
    : host_(host),
      file_(file),
      endByte_(endByte),
      ring_(slots, blockBytes),
      reader_(ring_.consumer()) {
  thread_ = std::thread([this, offset, nameThread, filler = ring_.producer()]() mutable {
    if (nameThread != nullptr) nameThread(THREAD_NAME);
    run(filler, offset);
  });
}

ReadAhead::~ReadAhead() {
  stopping_.store(true);
  ring_.wakeBoth();
  thread_.join();
}

void ReadAhead::run(BlockRing::Producer& ring, std::uint64_t offset) {
  // Rounded up, so that a ring of one slot waits for one and not for none; 256 slots give 128.
  const std::size_t half = (ring.slots() + 1) / 2;
  while (!stopping_.load()) {
    if (ring.freeSlots() == 0) {
      ring.waitForFree(half, [&] { return stopping_.load(); });
      if (stopping_.load()) break;
    }
    BlockRing::Slot& slot = ring.back();
    slot.offset = offset;
    slot.kind = 0;
    slot.size = 0;
    try {
      slot.size = host_.readAt(file_, offset, std::span(slot.data, ring.blockBytes()));
    } catch (...) {
      failure_ = std::current_exception();
      slot.kind = FAILED;
    }
    const bool last = slot.kind == FAILED || slot.size == 0 ||
                      (endByte_ && std::memchr(slot.data, *endByte_, slot.size) != nullptr);
    // A short read moves on by what it gave: 100 bytes at 1024 make the next read start at 1124.
    offset += slot.size;
    ring.push();
    if (last) break;
  }
  ring.flush();
  ended_.store(true);
  ring.wakeBoth();
}

std::optional<std::size_t> ReadAhead::take(std::uint64_t offset, std::span<char> buffer) {
  const std::size_t half = (reader_.slots() + 1) / 2;
  while (reader_.filledSlots() == 0) {
    // Looked at before the ring: a block handed on before the end is seen then.
    if (ended_.load()) {
      if (reader_.filledSlots() > 0) break;
      return std::nullopt;
    }
    reader_.waitForFilled(half, [&] { return ended_.load(); });
  }
  BlockRing::Slot& slot = reader_.front();
  reader_.prefetchNext();
  // On a mismatch the slot stays in the ring, unlike a failed one, which is popped before the
  // throw.
  if (slot.offset != offset || buffer.size() != reader_.blockBytes()) return std::nullopt;
  if (slot.kind == FAILED) {
    reader_.pop();
    std::rethrow_exception(failure_);
  }
  const auto got = static_cast<std::size_t>(slot.size);
  std::memcpy(buffer.data(), slot.data, got);
  reader_.pop();
  return got;
}

}  // namespace vantrel
