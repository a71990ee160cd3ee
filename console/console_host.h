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
  // The terminal's text size when the program started.
  virtual ScreenSize size() = 0;
  // Sends the bytes to the terminal in one write; a failure is ignored.
  virtual void write(std::string_view bytes) = 0;
};

// Monotonic time in nanoseconds since an arbitrary fixed start.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t now() = 0;
  // Sleeps in the kernel until now() >= deadline.
  virtual void sleepUntil(std::int64_t deadline) = 0;
};

// The keyboard, watched without consuming what is typed.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // How many bytes have been typed and not yet read by anybody.
  virtual std::size_t pending() = 0;
  // Sleeps until pending() rises above `baseline` (gives true) or the clock reaches
  // `deadline` (gives false); a negative deadline means no time limit.
  virtual bool waitForKey(std::size_t baseline, std::int64_t deadline) = 0;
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
