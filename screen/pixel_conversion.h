// Internal to screen/: the one conversion of framebuffer pixels to the pixel layout
// a window takes, used by every back-end (an X image of the server's visual, the
// 32-bit bitmap of GDI), so that no two of them can show a colour differently.
// Window thread only when it writes a back-end's image; the functions are pure.
#pragma once

#include "screen/screen_record.h"

#include <cstddef>
#include <cstdint>

namespace orvane::screen {

// The layout of one pixel in a window's image: its size and where each channel sits.
struct PixelLayout {
    int bits_per_pixel = 32;  // 8, 16, 24 or 32
    std::uint32_t red_mask = 0xFF0000;
    std::uint32_t green_mask = 0x00FF00;
    std::uint32_t blue_mask = 0x0000FF;
    bool msb_first = false;  // the image's byte order
};

// Whether convert_row can write this layout: each mask one run of bits inside the pixel.
bool layout_supported(const PixelLayout& layout);

// Converts width pixels of one framebuffer row to layout. stored_depth is 8, 16 or
// 32 bits per pixel; requested_depth tells 15 from 16 bits. 32-bit pixels are
// 0xRRGGBB words in little-endian order whose top byte is never shown; 16-bit ones
// are 5-6-5 (5-5-5 at depth 15, the top bit unseen); 8-bit ones are indices into
// the 256-colour palette. Each channel is cut to the top bits its mask holds (a
// wider mask gets the bits repeated, so full intensity fills it).
void convert_row(const std::uint8_t* source, int stored_depth, int requested_depth, int width,
                 const PixelLayout& layout, std::uint8_t* destination);

// Screen lock held: converts the band's rows of the visible page, writing row y at
// destination + (y - band.first) * destination_pitch.
void convert_band(const ScreenRecord& screen, RowBand band, const PixelLayout& layout, std::uint8_t* destination,
                  std::size_t destination_pitch);

// The colour 0xRRGGBB of an 8-bit palette index: the 16 standard text colours,
// a 6 by 6 by 6 colour cube, then 24 greys.
std::uint32_t palette_colour(std::uint8_t index);

}  // namespace orvane::screen
