// What the console needs of the host: a display, a keyboard, a clock and standard output.
// Each has one real implementation over POSIX (posix_console_host.h) and fakes in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vantrel {

struct ScreenSize {
  int rows = 25;
  int columns = 80;
};

// The terminal that shows the screen's cells.
class Display {
 public:
  virtual ~Display() = default;
  // The terminal's text size now: when the program starts, and again after each resize.
  virtual ScreenSize size() = 0;
  // Sends the bytes to the terminal in one write; a failure is ignored.
  virtual void write(std::string_view bytes) = 0;
  // True once for each time the terminal was resized since the last call (several resizes in
  // between may count as one). The terminal may then have moved what it showed.
  virtual bool takeResize() = 0;
};

// Monotonic time in nanoseconds since an arbitrary fixed start.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t now() = 0;
  // Sleeps in the kernel until now() >= deadline.
  virtual void sleepUntil(std::int64_t deadline) = 0;
};

// How a wait for a key ended.
enum class KeyWait {
  Pressed,   // input beyond the baseline arrived
  TimedOut,  // the deadline passed, or no key can come any more
  Woken,     // the host woke the wait for something else (a resize): it may be made again
};

// The keyboard, watched without consuming what is typed.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // How many bytes have been typed and not yet read by anybody.
  virtual std::size_t pending() = 0;
  // Sleeps until pending() rises above `baseline`, the clock reaches `deadline` (a negative
  // deadline means no time limit) or the host wakes the wait.
  virtual KeyWait waitForKey(std::size_t baseline, std::int64_t deadline) = 0;
  // Drops whatever is typed and not yet read.
  virtual void discardPending() = 0;
  // Waits for one key press and reads it.
  virtual void readKey() = 0;
};

// The process's standard output.
class StandardOutput {
 public:
  virtual ~StandardOutput() = default;
  // True when standard output is the console (a terminal).
  virtual bool isConsole() = 0;
  // Writes the bytes; a failed write is ignored and the bytes are lost.
  virtual void write(std::string_view bytes) = 0;
};

// The process's standard error, where the run says why a stage's work failed.
class StandardError {
 public:
  virtual ~StandardError() = default;
  // Writes `line` and a line end; a failed write is ignored and the line is lost.
  virtual void writeLine(std::string_view line) = 0;
};

}  // namespace vantrel
