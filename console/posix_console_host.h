// The console's host devices on a POSIX terminal: the display, the keyboard, the clock and
// standard output, and the terminal mode the run needs.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console_host.h"
#include "console/text_console.h"

namespace vantrel {

// Writes all of `bytes` to `fd`, retrying interrupted and partial writes; gives false when a
// write fails.
bool writeAll(int fd, std::string_view bytes);

class PosixDisplay final : public Display {
 public:
  explicit PosixDisplay(int fd) : fd_(fd) {}
  ScreenSize size() override;
  void write(std::string_view bytes) override;

 private:
  int fd_;
};

class PosixClock final : public Clock {
 public:
  std::int64_t now() override;
  void sleepUntil(std::int64_t deadline) override;
};

// The terminal's input queue, counted with FIONREAD and watched by an edge-triggered epoll that
// wakes on every byte that arrives, never read by the watch.
class PosixKeyboard final : public Keyboard {
 public:
  PosixKeyboard(int fd, Clock& clock) : fd_(fd), clock_(&clock) {}
  ~PosixKeyboard() override;
  PosixKeyboard(PosixKeyboard&& other) noexcept;
  PosixKeyboard& operator=(PosixKeyboard&& other) noexcept;
  std::size_t pending() override;
  bool waitForKey(std::size_t baseline, std::int64_t deadline) override;
  void discardPending() override;
  void readKey() override;

 private:
  // Sets up the watch on the first wait; false when the host cannot give one.
  bool watch();

  int fd_;
  Clock* clock_;
  int epoll_ = -1;
  bool watchFailed_ = false;
  // The terminal has hung up: no key can come any more.
  bool hungUp_ = false;
};

class PosixStandardOutput final : public StandardOutput {
 public:
  bool isConsole() override;
  void write(std::string_view bytes) override;
};

// Standard error. A line written to the terminal that shows the screen would land among the
// screen's rows and move its cursor, so there it writes nothing.
class PosixStandardError final : public StandardError {
 public:
  // `errorFd`: standard error's descriptor; `screenFd`: the screen's, -1 when there is none.
  PosixStandardError(int errorFd, int screenFd);
  // True when `errorFd` is the terminal that shows the screen: nothing is written.
  bool isSilent() const { return silent_; }
  void writeLine(std::string_view line) override;

 private:
  int fd_;
  bool silent_;
};

// True when `fd` is a terminal and the very terminal that `otherFd` is.
bool isSameTerminal(int fd, int otherFd);

// True when standard error is the terminal a run would show its screen on, asked without
// touching the terminal.
bool standardErrorShowsTheScreen();

// Finds the terminal, puts it in the run's mode (no echo, no line buffering, Ctrl-C and
// Ctrl-S as plain keys) and gives it back exactly as it was: at restore(), at destruction,
// and when SIGTERM, SIGHUP or SIGINT arrives from outside.
//
// The screen is standard output when that is a terminal, otherwise the controlling terminal,
// otherwise none. The keyboard is the controlling terminal while the run is in its foreground
// (or standard input or output when one of them is a terminal and there is no controlling
// terminal, as under `setsid -w`).
class PosixConsoleHost {
 public:
  PosixConsoleHost();
  ~PosixConsoleHost();
  PosixConsoleHost(const PosixConsoleHost&) = delete;
  PosixConsoleHost& operator=(const PosixConsoleHost&) = delete;

  ConsoleDevices devices();
  // The terminal is not asked where its cursor stands: its answer would arrive in the input
  // queue among the keys typed ahead. The run clears the screen first, so (1, 1) serves.
  CursorPosition startCursor() const { return {}; }
  // True when standard input is a terminal.
  bool inputIsConsole() const;
  // The descriptor the screen is drawn on; -1 when there is none.
  int displayFd() const { return hasDisplay_ ? displayFd_ : -1; }
  // Gives the terminal its mode back, shows its cursor and uninstalls the signal handlers.
  // Pending input is kept. Safe to call more than once.
  void restore();

 private:
  int terminalFd_ = -1;
  bool ownsTerminalFd_ = false;
  int displayFd_ = -1;
  PosixClock clock_;
  PosixStandardOutput output_;
  PosixDisplay display_{-1};
  PosixKeyboard keyboard_{-1, clock_};
  bool hasDisplay_ = false;
  bool hasKeyboard_ = false;
  bool restored_ = false;
};

}  // namespace vantrel
