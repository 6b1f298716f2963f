// Internal to screen/, Windows build: the flagged band as the device-independent
// bitmap that the GDI back-end hands to SetDIBitsToDevice. Window thread only.
#pragma once

#include "screen/pixel_conversion.h"
#include "screen/screen_record.h"

#include <windows.h>

#include <cstdint>
#include <vector>

namespace orvane::screen {

// The layout of a 32-bit BI_RGB bitmap: 0x00RRGGBB words, little-endian.
inline constexpr PixelLayout bitmap_layout{32, 0xFF0000, 0x00FF00, 0x0000FF, false};

struct BitmapBand {
    BITMAPINFO info{};  // a top-down 32-bit bitmap of the band's rows
    const std::uint32_t* pixels = nullptr;
};

// Screen lock held: the band of the visible page converted into pixels (resized to
// fit), described by the returned header.
BitmapBand bitmap_band(const ScreenRecord& screen, RowBand band, std::vector<std::uint32_t>& pixels);

}  // namespace orvane::screen
