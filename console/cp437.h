// The glyphs of the PC's character set (code page 437) as Unicode characters.
#pragma once

#include <cstdint>
#include <string>

namespace vantrel {

// The Unicode character that shows `code`. Codes 32 to 126 are themselves; code 0 is a blank.
char32_t cp437Glyph(std::uint8_t code);

// Appends the glyph of `code` to `out` in UTF-8.
void appendCp437Utf8(std::string& out, std::uint8_t code);

}  // namespace vantrel
