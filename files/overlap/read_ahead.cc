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
    : host_(host), file_(file), endByte_(endByte), ring_(slots, blockBytes) {
  thread_ = std::thread([this, offset, nameThread] {
    if (nameThread != nullptr) nameThread(THREAD_NAME);
    run(offset);
  });
}

ReadAhead::~ReadAhead() {
  stopping_.store(true);
  ring_.wakeBoth();
  thread_.join();
}

void ReadAhead::run(std::uint64_t offset) {
  const std::size_t half = (ring_.slots() + 1) / 2;
  while (!stopping_.load()) {
    if (ring_.freeSlots() == 0) {
      ring_.waitForFree(half, [&] { return stopping_.load(); });
      if (stopping_.load()) break;
    }
    BlockRing::Slot& slot = ring_.back();
    slot.offset = offset;
    slot.kind = 0;
    slot.size = 0;
    try {
      slot.size = host_.readAt(file_, offset, std::span(slot.data, ring_.blockBytes()));
    } catch (...) {
      failure_ = std::current_exception();
      slot.kind = FAILED;
    }
    const bool last = slot.kind == FAILED || slot.size == 0 ||
                      (endByte_ && std::memchr(slot.data, *endByte_, slot.size) != nullptr);
    offset += slot.size;
    ring_.push();
    if (last) break;
  }
  ring_.flush();
  ended_.store(true);
  ring_.wakeBoth();
}

std::optional<std::size_t> ReadAhead::take(std::uint64_t offset, std::span<char> buffer) {
  const std::size_t half = (ring_.slots() + 1) / 2;
  while (ring_.filledSlots() == 0) {
    // Looked at before the ring: a block handed on before the end is seen then.
    if (ended_.load()) {
      if (ring_.filledSlots() > 0) break;
      return std::nullopt;
    }
    ring_.waitForFilled(half, [&] { return ended_.load(); });
  }
  BlockRing::Slot& slot = ring_.front();
  ring_.prefetchNext();
  if (slot.offset != offset || buffer.size() != ring_.blockBytes()) return std::nullopt;
  if (slot.kind == FAILED) {
    ring_.pop();
    std::rethrow_exception(failure_);
  }
  const auto got = static_cast<std::size_t>(slot.size);
  std::memcpy(buffer.data(), slot.data, got);
  ring_.pop();
  return got;
}

}  // namespace vantrel
