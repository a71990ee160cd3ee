// The console's host devices on a POSIX terminal: the display, the keyboard, the clock and
// standard output, and the terminal mode the run needs.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console_host.h"
#include "console/text_console.h"
#include "platform/console/posix_keyboard.h"
#include "platform/console/posix_resize_watch.h"

namespace vantrel {

class PosixDisplay final : public Display {
 public:
  // `resizes`: how resizes are noticed; null when they are not.
  explicit PosixDisplay(int fd, PosixResizeWatch* resizes = nullptr) : fd_(fd), resizes_(resizes) {}
  ScreenSize size() override;
  void write(std::string_view bytes) override;
  bool takeResize() override;

 private:
  int fd_;
  PosixResizeWatch* resizes_;
};

class PosixClock final : public Clock {
 public:
  std::int64_t now() override;
  void sleepUntil(std::int64_t deadline) override;
};

class PosixStandardOutput final : public StandardOutput {
 public:
  // `console`: whether standard output is a terminal.
  explicit PosixStandardOutput(bool console = false) : console_(console) {}
  bool isConsole() override;
  void write(std::string_view bytes) override;

 private:
  bool console_;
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
// and when SIGTERM, SIGHUP or SIGINT arrives from outside. Watches for resizes (SIGWINCH)
// while there is a screen.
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
  // Standard error's descriptor, for the failure reasons.
  static int standardErrorFd();
  // Gives the terminal its mode back, shows its cursor and puts back the signal dispositions it
  // changed. Pending input is kept. Safe to call more than once.
  void restore();

 private:
  int terminalFd_ = -1;
  bool ownsTerminalFd_ = false;
  int displayFd_ = -1;
  PosixClock clock_;
  PosixStandardOutput output_;
  PosixResizeWatch resizes_;
  PosixDisplay display_{-1};
  PosixKeyboard keyboard_{-1, clock_};
  bool hasDisplay_ = false;
  bool hasKeyboard_ = false;
  bool restored_ = false;
};

}  // namespace vantrel
