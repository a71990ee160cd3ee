#include "common/printable_text.h"

#include <cstddef>

namespace vantrel {
namespace {

void escape(std::string& out, unsigned char byte) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += "\\x";
  out += HEX[byte >> 4];
  out += HEX[byte & 0xF];
}

// The length of the valid UTF-8 sequence that starts `text`, 0 when it is none. Overlong forms,
// surrogates and code points above U+10FFFF are not valid.
std::size_t sequenceLength(std::string_view text) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(0);
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  }
  // U+0080 to U+009F are the C1 controls.
  if (lead == 0xC2 && at(1) <= 0x9F) return 0;
  return length;
}

// Whether the valid UTF-8 sequence `sequence` is a bidirectional control: the embeddings and
// overrides U+202A to U+202E (E2 80 AA to AE) and the isolates U+2066 to U+2069 (E2 81 A6 to A9).
bool isBidiControl(std::string_view sequence) {
  if (sequence.size() != 3 || static_cast<unsigned char>(sequence[0]) != 0xE2) return false;
  const auto second = static_cast<unsigned char>(sequence[1]);
  const auto third = static_cast<unsigned char>(sequence[2]);
  return (second == 0x80 && third >= 0xAA && third <= 0xAE) ||
         (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

}  // namespace

std::string printableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.front());
    std::size_t taken = 1;
    if (byte < 0x20 || byte == 0x7F) {
      escape(out, byte);
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else if ((taken = sequenceLength(text)) != 0) {
      const std::string_view sequence = text.substr(0, taken);
      if (isBidiControl(sequence)) {
        for (const char each : sequence) escape(out, static_cast<unsigned char>(each));
      } else {
        out.append(sequence);
      }
    } else {
      taken = 1;
      escape(out, byte);
    }
    text.remove_prefix(taken);
  }
  return out;
}

}  // namespace vantrel
