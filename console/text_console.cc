#include "console/text_console.h"

#include <algorithm>
#include <cstddef>

#include "common/run_error.h"
#include "console/pause_clock.h"

namespace vantrel {

namespace {

constexpr std::uint8_t BELL = 7;
constexpr std::uint8_t LINE_FEED = 10;
constexpr std::uint8_t CARRIAGE_RETURN = 13;
constexpr std::string_view LINE_END = "\r\n";

// The PC screen has 25 rows, and the run writes to fixed rows of it.
constexpr int MIN_SCREEN_ROWS = 25;

ScreenSize terminalSizeOf(Display* display) {
  ScreenSize size = display != nullptr ? display->size() : ScreenSize{};
  if (size.rows < 1 || size.columns < 1) size = ScreenSize{};
  return size;
}

}  // namespace

TextConsole::TextConsole(ConsoleDevices devices, CursorPosition start)
    : TextConsole(devices, start, terminalSizeOf(devices.display)) {}

// The terminal's size, but never fewer rows than the PC screen: a shorter terminal shows the
// top rows of the screen, and the rows of the report exist whatever the terminal's height.
TextConsole::TextConsole(ConsoleDevices devices, CursorPosition start, ScreenSize terminal)
    : devices_(devices),
      rows_(std::max(terminal.rows, MIN_SCREEN_ROWS)),
      columns_(terminal.columns),
      cells_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_)),
      cursorRow_(std::clamp(start.row, 1, rows_ - 1)),
      cursorColumn_(std::clamp(start.column, 1, columns_)),
      windowBottom_(rows_ - 1),
      outputIsStream_(!devices.output->isConsole()),
      screen_(rows_, columns_, terminal.rows, terminal.columns) {}

const TextConsole::Cell& TextConsole::cell(int row, int column) const {
  return cells_.at(static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
                   static_cast<std::size_t>(column - 1));
}

TextConsole::Cell& TextConsole::at(int row, int column) {
  return cells_[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
                static_cast<std::size_t>(column - 1)];
}

void TextConsole::clearScreen() {
  prepare(true);
  for (int row = windowTop_; row <= windowBottom_; ++row) blankRow(row);
  blankRow(rows_);
  cursorRow_ = windowTop_;
  cursorColumn_ = 1;
  flush();
}

void TextConsole::locate(int row, int column) {
  prepare(true);
  const bool inRange = row >= 0 && row <= 255 && column >= 0 && column <= 255;
  const bool rowOk = row >= windowTop_ && (row <= windowBottom_ || row == rows_);
  const bool columnOk = column >= 1 && column <= columns_;
  if (!inRange || !rowOk || !columnOk) {
    flush();
    throw RunError(err::ILLEGAL_FUNCTION_CALL);
  }
  cursorRow_ = row;
  cursorColumn_ = column;
  flush();
}

void TextConsole::setColor(int foreground, int background) {
  prepare(false);
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    flush();
    throw RunError(err::ILLEGAL_FUNCTION_CALL);
  }
  foreground_ = foreground;
  background_ = background;
  attribute_ = static_cast<std::uint8_t>((foreground >= 16 ? 128 : 0) + 16 * (background & 7) +
                                         (foreground & 15));
  flush();
}

void TextConsole::printLine(std::string_view text) {
  prepare(true);
  if (outputIsStream_) {
    printOnStream(text);
  } else {
    printOnScreen(text);
  }
  flush();
}

void TextConsole::printOnScreen(std::string_view text) {
  // A text that does not fit the rest of the row starts on a new one, unless it starts the row.
  const auto room = static_cast<std::size_t>(columns_ - cursorColumn_ + 1);
  if (text.size() > room && cursorColumn_ != 1) newLine();
  for (const char byte : text) {
    const auto code = static_cast<std::uint8_t>(byte);
    if (code == BELL) {
      beep();
    } else if (code == CARRIAGE_RETURN || code == LINE_FEED) {
      newLine();
    } else {
      // Any other code, control codes included, goes into a cell and shows its glyph.
      if (cursorColumn_ > columns_) newLine();
      at(cursorRow_, cursorColumn_) = {code, attribute_};
      cellsChanged_ = true;
      ++cursorColumn_;
    }
  }
  newLine();
}

void TextConsole::printOnStream(std::string_view text) {
  std::string bytes;
  const auto room = static_cast<std::size_t>(std::max(columns_ - streamColumn_ + 1, 0));
  if (text.size() > room && streamColumn_ != 1) {
    bytes += LINE_END;
    streamColumn_ = 1;
  }
  for (const char byte : text) {
    const auto code = static_cast<std::uint8_t>(byte);
    if (code == CARRIAGE_RETURN || code == LINE_FEED) {
      bytes += LINE_END;
      streamColumn_ = 1;
    } else {
      // The bell goes into the stream as it is and takes no column; every other byte does.
      bytes += byte;
      if (code != BELL) ++streamColumn_;
    }
  }
  bytes += LINE_END;
  streamColumn_ = 1;
  devices_.output->write(bytes);
}

void TextConsole::beep() {
  prepare(false);
  devices_.output->write(std::string_view("\a", 1));
}

void TextConsole::sleepSeconds(std::int32_t seconds) {
  prepare(false);
  Clock& clock = *devices_.clock;
  Keyboard* keyboard = devices_.keyboard;
  // Keys typed before the pause are still pending; only input beyond them is a key press.
  const std::size_t baseline = keyboard != nullptr ? keyboard->pending() : 0;
  const std::int64_t deadline = pauseDeadline(seconds, clock.now());
  if (keyboard == nullptr) {
    // Without a keyboard nothing could end a pause without a countdown: it ends at once.
    if (deadline >= 0) clock.sleepUntil(deadline);
    return;
  }
  for (;;) {
    // A resize wakes the wait: the screen is drawn again and the same countdown goes on.
    flush();
    const KeyWait wait = keyboard->waitForKey(baseline, deadline);
    if (wait == KeyWait::Pressed) return;
    if (wait == KeyWait::Woken) continue;
    // No time limit and no key: the keyboard has gone away. Otherwise wait out an early wake.
    if (deadline < 0 || clock.now() >= deadline) return;
  }
}

void TextConsole::finish() {
  if (devices_.display == nullptr || !cursorHidden_) return;
  screen_.showCursor(cursorRow_, std::min(cursorColumn_, columns_), drawing_);
  cursorHidden_ = false;
  flush();
}

void TextConsole::prepare(bool placesCursor) {
  // The terminal has a fixed text mode; its size was taken at start. What is left to prepare
  // is the cursor, which stays hidden from the first operation that places it.
  if (placesCursor && !cursorHidden_ && devices_.display != nullptr) {
    screen_.hideCursor(drawing_);
    cursorHidden_ = true;
  }
}

void TextConsole::flush() {
  if (devices_.display == nullptr) return;
  redrawIfResized();
  // The terminal's earlier content stays until the first operation that changes a cell.
  if (cellsChanged_ || screen_.painted()) screen_.update(cells_, drawing_);
  cellsChanged_ = false;
  sendDrawing();
  // A resize while the drawing was on its way: the terminal may have moved some of it.
  if (redrawIfResized()) sendDrawing();
}

void TextConsole::sendDrawing() {
  if (drawing_.empty()) return;
  devices_.display->write(drawing_);
  drawing_.clear();
}

bool TextConsole::redrawIfResized() {
  if (!devices_.display->takeResize()) return false;
  const ScreenSize terminal = terminalSizeOf(devices_.display);
  // Before the first drawing the terminal still shows what it had: nothing to draw again.
  if (!screen_.resize(terminal.rows, terminal.columns, drawing_)) return false;
  if (cursorHidden_) screen_.hideCursor(drawing_);
  screen_.update(cells_, drawing_);
  if (!cursorHidden_) screen_.showCursor(cursorRow_, std::min(cursorColumn_, columns_), drawing_);
  return true;
}

void TextConsole::newLine() {
  cursorColumn_ = 1;
  if (cursorRow_ == rows_) {
    cursorRow_ = windowBottom_;
    scroll();
  } else if (cursorRow_ == windowBottom_) {
    scroll();
  } else {
    ++cursorRow_;
  }
}

void TextConsole::scroll() {
  const auto rowLength = static_cast<std::ptrdiff_t>(columns_);
  const auto top = cells_.begin() + (windowTop_ - 1) * rowLength;
  const auto bottom = cells_.begin() + windowBottom_ * rowLength;
  std::move(top + rowLength, bottom, top);
  blankRow(windowBottom_);
}

void TextConsole::blankRow(int row) {
  for (int column = 1; column <= columns_; ++column) at(row, column) = {' ', attribute_};
  cellsChanged_ = true;
}

}  // namespace vantrel
