// Texts for the cell model's screens: runs of letters of a given length, and a row's text padded
// with blanks to the screen's 80 columns.
#pragma once

#include <string>

namespace vantrel::test::screen_text {

inline std::string letters(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

inline std::string padded(const std::string& text) {
  return text + std::string(80 - text.size(), ' ');
}

}  // namespace vantrel::test::screen_text
