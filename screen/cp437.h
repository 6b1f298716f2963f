// Internal to screen/: the code page 437 byte of a Unicode character, for the
// characters that the keyboard types. Portable; any thread.
#pragma once

#include <cstdint>

namespace orvane::screen {

// 0 to 127 stand for themselves; above that the byte whose glyph is the character
// (§ and ¶ are among the glyphs of the control bytes, at 21 and 20), or '?' when
// code page 437 has none (Cyrillic and Greek beyond the few letters of
// its mathematical block, most accented capitals, anything outside the BMP).
std::uint8_t cp437_from_unicode(std::int32_t code_point);

}  // namespace orvane::screen
