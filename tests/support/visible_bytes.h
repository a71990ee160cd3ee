// Bytes shown in a failure message: line ends, markers and other control bytes spelled out.
#pragma once

#include <cstdio>
#include <string>

namespace vantrel::test {

// The bytes of `text` with line ends, markers and other control bytes spelled out.
inline std::string visibleBytes(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\\') {
      shown += "\\\\";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(c));
      shown += code;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace vantrel::test
