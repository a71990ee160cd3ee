#include "platform/console/posix_keyboard.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "platform/console/posix_resize_watch.h"

namespace vantrel {

namespace {

// Without the edge-triggered watch, a terminal with keys still queued reads as ready at once, so
// a new key can only be told by looking at the queue again; it is looked at this often.
constexpr std::int64_t QUEUED_INPUT_CHECK_NS = 10'000'000;

// Milliseconds from now to `deadline`, rounded up; -1 for no deadline.
int pollTimeout(std::int64_t deadline, std::int64_t now) {
  if (deadline < 0) return -1;
  if (deadline <= now) return 0;
  const std::int64_t milliseconds = (deadline - now + 999'999) / 1'000'000;
  return milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
}

}  // namespace

std::size_t PosixKeyboard::pending() {
  int count = 0;
  if (ioctl(fd_, FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<std::size_t>(count);
}

PosixKeyboard::~PosixKeyboard() {
  if (epoll_ >= 0) close(epoll_);
}

PosixKeyboard::PosixKeyboard(PosixKeyboard&& other) noexcept
    : fd_(other.fd_),
      wakeFd_(other.wakeFd_),
      clock_(other.clock_),
      epoll_(std::exchange(other.epoll_, -1)),
      watchFailed_(other.watchFailed_),
      hungUp_(other.hungUp_) {}

PosixKeyboard& PosixKeyboard::operator=(PosixKeyboard&& other) noexcept {
  if (this != &other) {
    if (epoll_ >= 0) close(epoll_);
    fd_ = other.fd_;
    wakeFd_ = other.wakeFd_;
    clock_ = other.clock_;
    epoll_ = std::exchange(other.epoll_, -1);
    watchFailed_ = other.watchFailed_;
    hungUp_ = other.hungUp_;
  }
  return *this;
}

bool PosixKeyboard::watch() {
  if (epoll_ >= 0) return true;
  if (watchFailed_) return false;
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  // Edge-triggered: each arrival of input wakes the wait once, however many keys are queued
  // already, where a level-triggered watch would report the queued ones again and again.
  epoll_event event{};
  event.events = EPOLLIN | EPOLLET;
  event.data.fd = fd_;
  if (epoll_ < 0 || epoll_ctl(epoll_, EPOLL_CTL_ADD, fd_, &event) != 0) {
    if (epoll_ >= 0) close(epoll_);
    epoll_ = -1;
    watchFailed_ = true;
    return false;
  }
  // The wake stays ready until it is read. Without it a resize waits for the next drawing.
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.fd = wakeFd_;
  if (wakeFd_ >= 0 && epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &wake) != 0) wakeFd_ = -1;
  return true;
}

KeyWait PosixKeyboard::waitForKey(std::size_t baseline, std::int64_t deadline) {
  // Watched before the queue is counted: a key that arrives after the count still wakes the
  // wait. A wake for input that was already counted only leads to one more count.
  const bool watching = watch();
  for (;;) {
    if (pending() > baseline) return KeyWait::Pressed;
    if (hungUp_) {
      // The terminal has gone: no key can come any more. The countdown still runs out.
      if (deadline >= 0) clock_->sleepUntil(deadline);
      return KeyWait::TimedOut;
    }
    const std::int64_t now = clock_->now();
    if (deadline >= 0 && now >= deadline) return KeyWait::TimedOut;
    const Wake wake = watching ? sleepOnWatch(deadline, now) : sleepOnPoll(baseline, deadline, now);
    if (wake.failed) return KeyWait::TimedOut;
    // Told once by the edge-triggered watch, so kept: the terminal does not come back.
    if (wake.hungUp) hungUp_ = true;
    if (wake.woken) {
      drainWakeFd(wakeFd_);
      return KeyWait::Woken;
    }
  }
}

PosixKeyboard::Wake PosixKeyboard::sleepOnWatch(std::int64_t deadline, std::int64_t now) {
  epoll_event events[2]{};
  const int ready = epoll_wait(epoll_, events, 2, pollTimeout(deadline, now));
  Wake wake;
  if (ready < 0) wake.failed = errno != EINTR;
  for (int i = 0; i < ready; ++i) {
    if (wakeFd_ >= 0 && events[i].data.fd == wakeFd_) {
      wake.woken = true;
    } else if ((events[i].events & (EPOLLHUP | EPOLLERR)) != 0) {
      wake.hungUp = true;
    }
  }
  return wake;
}

PosixKeyboard::Wake PosixKeyboard::sleepOnPoll(std::size_t baseline, std::int64_t deadline,
                                               std::int64_t now) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  // With keys queued the terminal reads as ready at once: the queue is looked at again instead.
  const bool onTerminal = baseline == 0;
  std::int64_t until = deadline;
  if (!onTerminal && (until < 0 || until > now + QUEUED_INPUT_CHECK_NS)) {
    until = now + QUEUED_INPUT_CHECK_NS;
  }
  pollfd* first = onTerminal ? &fds[0] : &fds[1];
  const nfds_t count = (onTerminal ? 1u : 0u) + (wakeFd_ >= 0 ? 1u : 0u);
  const int ready = poll(first, count, pollTimeout(until, now));
  Wake wake;
  if (ready < 0) wake.failed = errno != EINTR;
  if (ready <= 0) return wake;
  wake.hungUp = onTerminal && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  wake.woken = wakeFd_ >= 0 && (fds[1].revents & POLLIN) != 0;
  return wake;
}

void PosixKeyboard::discardPending() {
  tcflush(fd_, TCIFLUSH);
}

void PosixKeyboard::readKey() {
  char key = 0;
  while (::read(fd_, &key, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace vantrel
