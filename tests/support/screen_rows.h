// What a report row of the terminal must hold, checked cell by cell.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tmux.h"

namespace vantrel::test {

// The ANSI colours the PC colours of the report come out as.
constexpr int BLACK = 0, RED = 1, GREEN = 2, DARK_GREY = 8;

struct ExpectedRow {
  int row;  // from 1
  std::string text;
  int foreground;
};

// Each row of `rows` holds its text in its colour from column 1, blanks after it, all on black.
inline void expectRows(const std::vector<std::vector<ScreenCell>>& screen,
                       const std::vector<ExpectedRow>& rows, std::size_t columns = 80) {
  for (const ExpectedRow& expected : rows) {
    ASSERT_GE(screen.size(), static_cast<std::size_t>(expected.row));
    const auto& cells = screen[static_cast<std::size_t>(expected.row - 1)];
    ASSERT_GE(cells.size(), columns);
    for (std::size_t column = 0; column < columns; ++column) {
      SCOPED_TRACE("row " + std::to_string(expected.row) + " column " + std::to_string(column + 1));
      const ScreenCell& cell = cells[column];
      if (column < expected.text.size()) {
        EXPECT_EQ(cell.glyph, std::string(1, expected.text[column]));
        EXPECT_EQ(cell.foreground, expected.foreground);
      } else {
        EXPECT_EQ(cell.glyph, " ");
      }
      EXPECT_EQ(cell.background, BLACK);
    }
  }
}

}  // namespace vantrel::test
