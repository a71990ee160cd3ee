// A small terminal for the tests: it understands just the escape sequences a screen needs
// (cursor placement, colours, cursor visibility, clearing) and flags every other byte that would
// act as a control on a real terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::test {

// Takes the program's bytes through feed, which passes each escape sequence to escape and each
// character to glyph, and keeps the resulting cells, cursor and colours for a test to compare.
// Faults are collected in problems_ and reading goes on, so a test must check problems() as well
// as the cells. State lasts from one feed to the next, but a sequence or character must arrive
// whole within one call.
class AnsiTerminal {
 public:
  struct Cell {
    char32_t glyph = U'?';  // what was there before the program: unknown
    int foreground = -1;    // SGR colour numbers: 30..37, 90..97
    int background = -1;    // 40..47
    bool blink = false;
  };

  AnsiTerminal(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns)) {}

  // The helpers return the index after what they consumed, at least one byte further on even for
  // broken input, so the loop comes to an end.
  void feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1b) {
        i = escape(bytes, i);
      } else if (byte < 0x20 || byte == 0x7f) {
        problem("control byte " + std::to_string(byte));
        ++i;
      } else {
        i = glyph(bytes, i);
      }
    }
  }

  // Takes another size. Like a real terminal that reflows its lines, it leaves nothing where it
  // was: every cell and the cursor's place become unknown.
  void resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    cells_.assign(static_cast<std::size_t>(rows * columns), Cell{});
    // Zero is no valid row, so put reports any text that comes before the cursor is placed again.
    // Colours, cursor visibility and earlier problems are kept.
    row_ = 0;
    column_ = 0;
    wrapPending_ = false;
  }

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // Rows and columns count from 1, as in the escape sequences: with 80 columns, row 2, column 1 is
  // index 80.
  const Cell& cell(int row, int column) const {
    return cells_.at(static_cast<std::size_t>((row - 1) * columns_ + column - 1));
  }
  bool cursorVisible() const { return cursorVisible_; }
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }
  // Everything the terminal did not understand or that a real terminal would act on.
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  void problem(std::string what) { problems_.push_back(std::move(what)); }

  std::size_t escape(std::string_view bytes, std::size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      problem("escape without '['");
      return i + 1;
    }
    std::size_t j = i + 2;
    bool privateMode = j < bytes.size() && bytes[j] == '?';
    if (privateMode) ++j;
    // The list starts with one 0, so a missing number counts as 0: ESC[m resets the colours like
    // ESC[0m, while ESC[H has one parameter rather than two and is reported as unknown.
    std::vector<int> parameters{0};
    for (; j < bytes.size(); ++j) {
      const char c = bytes[j];
      if (c >= '0' && c <= '9') {
        parameters.back() = parameters.back() * 10 + (c - '0');
      } else if (c == ';') {
        parameters.push_back(0);
      } else {
        break;
      }
    }
    if (j >= bytes.size()) {
      problem("unfinished escape sequence");
      return j;
    }
    const char final = bytes[j];
    // Private mode 25 is the cursor's visibility: l hides it and h shows it.
    if (privateMode && parameters == std::vector<int>{25} && (final == 'l' || final == 'h')) {
      cursorVisible_ = final == 'h';
    } else if (!privateMode && final == 'H' && parameters.size() == 2) {
      if (parameters[0] < 1 || parameters[0] > rows_ || parameters[1] < 1 ||
          parameters[1] > columns_)
        problem("cursor placed off the screen");
      row_ = parameters[0];
      column_ = parameters[1];
      // An explicit placement settles the cursor after a write to the last column, so the next
      // glyph no longer depends on wrapping.
      wrapPending_ = false;
    } else if (!privateMode && final == 'm') {
      sgr(parameters);
    } else if (!privateMode && final == 'J' && parameters == std::vector<int>{2}) {
      // Blanks in the current colours; the cursor stays.
      cells_.assign(cells_.size(), Cell{U' ', foreground_, background_, blink_});
    } else {
      problem(std::string("unknown sequence ending in '") + final + "'");
    }
    return j + 1;
  }

  // Parameters apply from left to right, so a 0 has to come first or it undoes those before it. It
  // is also the one way to end blinking. Bright colours must come as 90 to 97, since bold (1) is
  // reported.
  void sgr(const std::vector<int>& parameters) {
    for (const int p : parameters) {
      if (p == 0) {
        foreground_ = 37;
        background_ = 40;
        blink_ = false;
      } else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) {
        foreground_ = p;
      } else if (p >= 40 && p <= 47) {
        background_ = p;
      } else if (p == 5) {
        blink_ = true;
      } else {
        problem("unexpected SGR parameter " + std::to_string(p));
      }
    }
  }

  std::size_t glyph(std::string_view bytes, std::size_t i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the length; a continuation byte (0x80 to 0xBF) cannot start a character
    // and gives 0.
    std::size_t length = lead < 0x80    ? 1
                         : lead >= 0xf0 ? 4
                         : lead >= 0xe0 ? 3
                         : lead >= 0xc0 ? 2
                                        : 0;
    if (length == 0 || i + length > bytes.size()) {
      problem("broken UTF-8");
      return i + 1;
    }
    // The mask keeps the lead byte's data bits, and each further byte adds six. For E2 86 90 the
    // value goes from 2 to 0x86 to 0x2190, the left arrow.
    char32_t c = length == 1 ? lead : static_cast<char32_t>(lead & (0x7f >> length));
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xc0) != 0x80) problem("broken UTF-8");
      c = (c << 6) | static_cast<char32_t>(next & 0x3f);
    }
    // A C1 control is still one when properly encoded: C2 9B is valid UTF-8 for U+009B, which a
    // terminal may take as ESC[.
    if (c >= 0x80 && c < 0xa0) problem("C1 control character");
    put(c);
    return i + length;
  }

  void put(char32_t c) {
    if (row_ < 1 || column_ < 1) {
      problem("text before the cursor was placed");
      return;
    }
    // Filling the last column is fine, but where the next glyph goes then depends on the terminal,
    // so the program must place the cursor first.
    if (wrapPending_) problem("text relies on the terminal's line wrap");
    cells_[static_cast<std::size_t>((row_ - 1) * columns_ + column_ - 1)] = {c, foreground_,
                                                                             background_, blink_};
    if (column_ < columns_) {
      ++column_;
    } else {
      wrapPending_ = true;
    }
  }

  int rows_;
  int columns_;
  std::vector<Cell> cells_;
  int row_ = 0;  // unknown until the program places the cursor
  int column_ = 0;
  bool wrapPending_ = false;
  bool cursorVisible_ = true;
  // -1 stands for a colour never set. It matches no SGR number, so text drawn before the program
  // chooses its colours fails a comparison.
  int foreground_ = -1;
  int background_ = -1;
  bool blink_ = false;
  std::vector<std::string> problems_;
};

}  // namespace vantrel::test
