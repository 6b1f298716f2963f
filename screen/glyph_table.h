// The 8 by 8 glyphs of code page 437 that the text layer draws. Constant data,
// safe from any thread.
#pragma once

#include <array>
#include <cstdint>

namespace orvane::screen {

inline constexpr int glyph_count = 256;
inline constexpr int glyph_size = 8;  // pixels across and down

// Pixel rows, top row first; in each row bit 0 is the leftmost pixel.
using Glyph = std::array<std::uint8_t, glyph_size>;

// Every byte value has a glyph, so any code is in range.
const Glyph& glyph_for(std::uint8_t code);

}  // namespace orvane::screen
