// The program's own 32 by 32 icon: a drive with its activity light lit, under a
// circular arrow that keeps it going. The window sets it as _NET_WM_ICON; the
// installed icons are drawn from the same pixels. Any thread; the picture is built
// once and never changes.
#pragma once

#include <array>
#include <cstdint>

namespace orvane {

inline constexpr int program_icon_side = 32;

// 0xAARRGGBB pixels, rows from top to bottom; alpha 0 outside the picture.
const std::array<std::uint32_t, program_icon_side * program_icon_side>& program_icon();

}  // namespace orvane
