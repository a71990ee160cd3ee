// One character cell of the text screen: a character code and its PC colour attribute.
#pragma once

#include <cstdint>

namespace vantrel {

struct ScreenCell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 7;

  friend bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

}  // namespace vantrel
