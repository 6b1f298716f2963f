// Test data shared by the end-to-end tests of both back-ends (the X11 window through
// the screen probe, the GDI window under Wine): one colour at each depth as the
// framebuffer stores it, and the colour the window must show for it.
#pragma once

#include <cstdint>

namespace orvane::test {

struct DepthColour {
    int depth;
    const char* stored;   // as the probe's draw command takes it (hex)
    std::uint32_t shown;  // 0xRRGGBB on a 24-bit display
};

// depth, stored colour, colour shown. Depth 16 is 5-6-5, depth 15 is 5-5-5, and
// depth 8 an index into the palette (15 the default foreground, 196 the cube's red,
// 46 its green, 21 its blue).
inline constexpr DepthColour depth_colours[] = {
    {24, "123456", 0x123456}, {32, "fedcba", 0xFEDCBA}, {16, "f800", 0xFF0000}, {16, "07e0", 0x00FF00},
    {15, "7c00", 0xFF0000},   {15, "03e0", 0x00FF00},   {15, "001f", 0x0000FF}, {8, "0f", 0xFFFFFF},
    {8, "c4", 0xFF0000},      {8, "2e", 0x00FF00},      {8, "15", 0x0000FF},
};

}  // namespace orvane::test
