// A HostFileSystem on which every read delivers a random number of bytes, from 1 up to what the
// file under it would deliver, the same for the same seed: items then start, end and break at
// every place of a block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>

#include "files/host/forwarding_file_system.h"

namespace vantrel::test {

class ShortReadFileSystem final : public ForwardingFileSystem {
 public:
  ShortReadFileSystem(HostFileSystem& target, std::uint64_t seed)
      : ForwardingFileSystem(target), random_(seed) {}

  std::size_t readAt(HostFile file, std::uint64_t offset, std::span<char> buffer) override {
    const std::uint64_t size = target().fileSize(file);
    if (offset >= size || buffer.empty()) return 0;
    const auto whole =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
    const std::size_t got = std::uniform_int_distribution<std::size_t>(1, whole)(random_);
    return target().readAt(file, offset, buffer.first(got));
  }

 private:
  std::mt19937_64 random_;
};

}  // namespace vantrel::test
