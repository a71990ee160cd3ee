#include "platform/console/posix_console_host.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "console/ansi_screen.h"
#include "platform/output/descriptor_output.h"

namespace vantrel {

namespace {

constexpr std::int64_t NANOSECONDS_PER_SECOND = 1'000'000'000;

// What the signal handlers need to give the terminal back; set once the mode is changed.
volatile sig_atomic_t g_modeChanged = 0;
int g_terminalFd = -1;
int g_displayFd = -1;
struct termios g_savedMode;

constexpr int HANDLED_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};

void restoreTerminal() {
  if (g_modeChanged != 0) {
    tcsetattr(g_terminalFd, TCSANOW, &g_savedMode);
    g_modeChanged = 0;
  }
  if (g_displayFd >= 0) {
    writeAll(g_displayFd, AnsiScreen::RESET_AND_SHOW_CURSOR);
  }
}

extern "C" void onTerminatingSignal(int signalNumber) {
  const int savedErrno = errno;
  restoreTerminal();
  // The process ends the way the signal ends it, so whoever sent it sees that.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
  errno = savedErrno;
}

std::int64_t monotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * NANOSECONDS_PER_SECOND + now.tv_nsec;
}

bool isForeground(int fd) {
  return tcgetpgrp(fd) == getpgrp();
}

// The terminal the console works on, and the descriptor its screen is drawn on.
struct TerminalChoice {
  int terminalFd = -1;  // the keyboard's: the controlling terminal, else standard input or output
  bool ownsTerminalFd = false;
  int displayFd = -1;  // standard output when it is a terminal, else the terminal
  bool outputIsTerminal = false;
};

// Standard output is asked once whether it is a terminal: what a descriptor is open on never
// changes, and the run does not change its standard descriptors.
TerminalChoice chooseTerminal() {
  TerminalChoice choice;
  choice.terminalFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  choice.ownsTerminalFd = choice.terminalFd >= 0;
  if (choice.terminalFd < 0 && isatty(STDIN_FILENO) == 1) choice.terminalFd = STDIN_FILENO;
  choice.outputIsTerminal = isatty(STDOUT_FILENO) == 1;
  if (choice.terminalFd < 0 && choice.outputIsTerminal) choice.terminalFd = STDOUT_FILENO;
  choice.displayFd = choice.outputIsTerminal ? STDOUT_FILENO : choice.terminalFd;
  return choice;
}

}  // namespace

bool isSameTerminal(int fd, int otherFd) {
  if (fd < 0 || otherFd < 0 || isatty(fd) != 1 || isatty(otherFd) != 1) return false;
  struct stat one {};
  struct stat other {};
  if (fstat(fd, &one) != 0 || fstat(otherFd, &other) != 0) return false;
  if (one.st_rdev == other.st_rdev) return true;
  // /dev/tty stands for the controlling terminal, whichever device that is: the other one is
  // that terminal when the kernel names this process's session as the one it controls.
  const auto isControllingTerminalNode = [](const struct stat& info) {
    return major(info.st_rdev) == 5 && minor(info.st_rdev) == 0;
  };
  const bool oneIsNode = isControllingTerminalNode(one);
  if (oneIsNode == isControllingTerminalNode(other)) return false;
  return tcgetsid(oneIsNode ? otherFd : fd) == getsid(0);
}

bool standardErrorShowsTheScreen() {
  const TerminalChoice choice = chooseTerminal();
  const bool same = isSameTerminal(STDERR_FILENO, choice.displayFd);
  if (choice.ownsTerminalFd) close(choice.terminalFd);
  return same;
}

PosixStandardError::PosixStandardError(int errorFd, int screenFd)
    : fd_(errorFd), silent_(isSameTerminal(errorFd, screenFd)) {}

void PosixStandardError::writeLine(std::string_view line) {
  if (silent_) return;
  std::string bytes(line);
  bytes += '\n';
  writeAll(fd_, bytes);
}

int PosixConsoleHost::standardErrorFd() {
  return STDERR_FILENO;
}

ScreenSize PosixDisplay::size() {
  winsize window{};
  if (ioctl(fd_, TIOCGWINSZ, &window) != 0 || window.ws_row == 0 || window.ws_col == 0) {
    return ScreenSize{};
  }
  return {window.ws_row, window.ws_col};
}

void PosixDisplay::write(std::string_view bytes) {
  writeAll(fd_, bytes);
}

bool PosixDisplay::takeResize() {
  return resizes_ != nullptr && resizes_->take();
}

std::int64_t PosixClock::now() {
  return monotonicNow();
}

void PosixClock::sleepUntil(std::int64_t deadline) {
  timespec until{};
  until.tv_sec = static_cast<time_t>(deadline / NANOSECONDS_PER_SECOND);
  until.tv_nsec = static_cast<long>(deadline % NANOSECONDS_PER_SECOND);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

bool PosixStandardOutput::isConsole() {
  return console_;
}

void PosixStandardOutput::write(std::string_view bytes) {
  writeAll(STDOUT_FILENO, bytes);
}

PosixConsoleHost::PosixConsoleHost() {
  const TerminalChoice choice = chooseTerminal();
  terminalFd_ = choice.terminalFd;
  ownsTerminalFd_ = choice.ownsTerminalFd;
  displayFd_ = choice.displayFd;
  output_ = PosixStandardOutput(choice.outputIsTerminal);
  hasDisplay_ = displayFd_ >= 0;
  // A resize makes the terminal move what it shows; the console then draws it all again.
  if (hasDisplay_) resizes_.install();
  display_ = PosixDisplay(displayFd_, &resizes_);
  g_displayFd = displayFd_;

  // A run in the background leaves the terminal's mode and keyboard to the foreground job. A
  // terminal that is not the controlling one (a run in a session of its own, `setsid -w`) has no
  // jobs of this run's: it is the keyboard.
  struct termios mode {};
  if (terminalFd_ < 0 || (ownsTerminalFd_ && !isForeground(terminalFd_)) ||
      tcgetattr(terminalFd_, &mode) != 0) {
    return;
  }
  hasKeyboard_ = true;
  keyboard_ = PosixKeyboard(terminalFd_, clock_, resizes_.wakeFd());
  g_savedMode = mode;
  g_terminalFd = terminalFd_;

  struct sigaction action {};
  action.sa_handler = onTerminatingSignal;
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : HANDLED_SIGNALS) sigaddset(&action.sa_mask, signalNumber);
  for (const int signalNumber : HANDLED_SIGNALS) sigaction(signalNumber, &action, nullptr);

  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  // TCSANOW: the keys typed ahead stay queued for the shell.
  g_modeChanged = 1;
  if (tcsetattr(terminalFd_, TCSANOW, &mode) != 0) g_modeChanged = 0;
}

PosixConsoleHost::~PosixConsoleHost() {
  restore();
  if (ownsTerminalFd_) close(terminalFd_);
}

ConsoleDevices PosixConsoleHost::devices() {
  return {hasDisplay_ ? &display_ : nullptr, hasKeyboard_ ? &keyboard_ : nullptr, &clock_,
          &output_};
}

bool PosixConsoleHost::inputIsConsole() const {
  return isatty(STDIN_FILENO) == 1;
}

void PosixConsoleHost::restore() {
  if (restored_) return;
  restored_ = true;
  if (hasKeyboard_) {
    for (const int signalNumber : HANDLED_SIGNALS) signal(signalNumber, SIG_DFL);
    restoreTerminal();
  } else if (hasDisplay_) {
    restoreTerminal();
  }
  resizes_.restore();
}

}  // namespace vantrel
