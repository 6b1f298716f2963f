// The program's icon at the sizes that task bars and switchers ask for, all drawn
// from the one 32 by 32 picture that the installed icons come from. Any thread;
// pure.
#pragma once

#include <cstdint>
#include <vector>

namespace orvane {

// The sides of the icon that the window offers, smallest first.
inline constexpr int window_icon_sides[] = {16, 32, 48, 64, 128};

// The icon at side by side pixels (0xAARRGGBB, rows from top to bottom): each pixel
// is the area-weighted mean of the 32 by 32 picture's pixels that it covers, taken
// with alpha, so a multiple of 32 repeats each pixel as a whole block (the pixels
// of the installed icons) and 16 or 48 keep the drawing's edges soft, not jagged.
// Empty for a side below 1.
std::vector<std::uint32_t> program_icon_at(int side);

}  // namespace orvane
