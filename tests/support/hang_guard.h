// How long a test waits for an event before it gives up: a guard against a hang, never a
// measure of anything. (ctest ends a test after 300 s.)
#pragma once

#include <chrono>
#include <thread>

namespace vantrel::test {

inline constexpr std::chrono::seconds HANG_GUARD{240};

// Looks at `ready` until it holds or HANG_GUARD has passed; gives whether it holds.
template <typename Ready>
bool waitUntil(Ready ready) {
  const auto giveUp = std::chrono::steady_clock::now() + HANG_GUARD;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace vantrel::test
