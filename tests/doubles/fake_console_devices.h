// Stand-ins for the console's host devices: they record what the console does with them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console_host.h"
#include "console/text_console.h"

namespace vantrel::test {

class FakeDisplay : public Display {
 public:
  explicit FakeDisplay(ScreenSize size = {}) : size_(size) {}
  ScreenSize size() override { return size_; }
  void write(std::string_view bytes) override { writes.emplace_back(bytes); }
  bool takeResize() override { return std::exchange(resizedSinceTaken_, false); }

  // The terminal takes another size; the writes after it land on a terminal of that size.
  void resize(ScreenSize size) {
    size_ = size;
    resizedSinceTaken_ = true;
    resizes.push_back({writes.size(), size});
  }

  struct Resize {
    std::size_t beforeWrite;  // index of the first write made after it
    ScreenSize size;
  };
  std::vector<std::string> writes;
  std::vector<Resize> resizes;

 private:
  ScreenSize size_;
  bool resizedSinceTaken_ = false;
};

class FakeClock : public Clock {
 public:
  std::int64_t now() override { return time; }
  void sleepUntil(std::int64_t deadline) override {
    sleeps.push_back(deadline);
    time = std::max(time, deadline);
  }

  std::int64_t time = 0;
  std::vector<std::int64_t> sleeps;
};

// A keyboard whose keys are pressed at given times of the fake clock, and whose waits the host
// may wake at given times.
class FakeKeyboard : public Keyboard {
 public:
  explicit FakeKeyboard(FakeClock& clock) : clock_(clock) {}

  // A key pressed at `time` (in the order of the calls).
  void pressAt(std::int64_t time) { presses_.push_back(time); }
  // At `time` (in the order of the calls) `event` happens and a wait in progress is woken.
  void wakeAt(std::int64_t time, std::function<void()> event) {
    wakes_.push_back({time, std::move(event)});
  }

  std::size_t pending() override {
    while (!presses_.empty() && presses_.front() <= clock_.time) {
      presses_.pop_front();
      ++typed;
    }
    return typed;
  }
  KeyWait waitForKey(std::size_t baseline, std::int64_t deadline) override {
    waits.push_back({baseline, deadline});
    while (pending() <= baseline) {
      // The next thing to happen: a key, a wake (first when both fall together) or the deadline.
      const bool keyComing = !presses_.empty();
      std::int64_t next = keyComing ? presses_.front() : -1;
      const bool wakeFirst = !wakes_.empty() && (!keyComing || wakes_.front().time <= next);
      if (wakeFirst) next = wakes_.front().time;
      if (deadline >= 0 && (next < 0 || next > deadline)) {
        clock_.time = std::max(clock_.time, deadline);
        return KeyWait::TimedOut;
      }
      if (next < 0) return KeyWait::TimedOut;  // nothing will ever be typed: the keyboard is gone
      clock_.time = std::max(clock_.time, next);
      if (wakeFirst) {
        const std::function<void()> event = std::move(wakes_.front().event);
        wakes_.pop_front();
        event();
        return KeyWait::Woken;
      }
    }
    return KeyWait::Pressed;
  }
  void discardPending() override { discardTimes.push_back(clock_.time); }
  void readKey() override { ++reads; }

  struct Wait {
    std::size_t baseline;
    std::int64_t deadline;
  };
  std::size_t typed = 0;  // typed and not read
  std::vector<Wait> waits;
  std::vector<std::int64_t> discardTimes;  // when pending input was dropped
  int reads = 0;

 private:
  struct Wake {
    std::int64_t time;
    std::function<void()> event;
  };
  FakeClock& clock_;
  std::deque<std::int64_t> presses_;
  std::deque<Wake> wakes_;
};

class FakeOutput : public StandardOutput {
 public:
  explicit FakeOutput(bool console) : console_(console) {}
  bool isConsole() override { return console_; }
  void write(std::string_view text) override { bytes += text; }

  std::string bytes;

 private:
  bool console_;
};

// A console on fake devices: a terminal of the given size, standard output either the
// console or redirected, and a keyboard.
struct ConsoleRig {
  explicit ConsoleRig(ScreenSize size = {}, bool outputIsConsole = true, CursorPosition start = {})
      : display(size),
        keyboard(clock),
        output(outputIsConsole),
        console({&display, &keyboard, &clock, &output}, start) {}

  // At `time` of a pause the terminal takes `size`, which wakes the pause's wait.
  void resizeDuringPause(std::int64_t time, ScreenSize size) {
    keyboard.wakeAt(time, [this, size] { display.resize(size); });
  }

  // The characters of one row, as text.
  std::string row(int number) const {
    std::string text;
    for (int column = 1; column <= console.screenColumns(); ++column)
      text += static_cast<char>(console.cell(number, column).character);
    return text;
  }

  FakeDisplay display;
  FakeClock clock;
  FakeKeyboard keyboard;
  FakeOutput output;
  TextConsole console;
};

}  // namespace vantrel::test
