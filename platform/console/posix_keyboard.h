// The keyboard of a POSIX terminal: its input queue, counted and watched without being read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/console_host.h"

namespace vantrel {

// The terminal's input queue, counted with FIONREAD and watched by an edge-triggered epoll that
// wakes on every byte that arrives, never read by the watch. A wait also ends, as Woken, when
// `wakeFd` (-1 for none) becomes readable; it then reads that descriptor empty.
class PosixKeyboard final : public Keyboard {
 public:
  PosixKeyboard(int fd, Clock& clock, int wakeFd = -1) : fd_(fd), wakeFd_(wakeFd), clock_(&clock) {}
  ~PosixKeyboard() override;
  PosixKeyboard(PosixKeyboard&& other) noexcept;
  PosixKeyboard& operator=(PosixKeyboard&& other) noexcept;
  std::size_t pending() override;
  KeyWait waitForKey(std::size_t baseline, std::int64_t deadline) override;
  void discardPending() override;
  void readKey() override;

 private:
  // What one sleep in the host ended on.
  struct Wake {
    bool failed = false;  // the host cannot wait
    bool hungUp = false;  // the terminal has gone
    bool woken = false;   // the wake descriptor is readable
  };

  // Sets up the watch on the first wait; false when the host cannot give one.
  bool watch();
  Wake sleepOnWatch(std::int64_t deadline, std::int64_t now);
  Wake sleepOnPoll(std::size_t baseline, std::int64_t deadline, std::int64_t now);

  int fd_;
  int wakeFd_;
  Clock* clock_;
  int epoll_ = -1;
  bool watchFailed_ = false;
  // The terminal has hung up: no key can come any more.
  bool hungUp_ = false;
};

}  // namespace vantrel
