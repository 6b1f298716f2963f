// Internal to screen/: a picture shown at a whole-number scale, for every back-end:
// its place in a window of any size, and the framebuffer's band converted into an
// image at that scale, each pixel an s by s block. Any thread; pure, on the memory
// it is given (the screen lock held where it reads the record).
#pragma once

#include "screen/screen_record.h"

#include <cstddef>
#include <cstdint>

namespace orvane::screen {

struct PixelLayout;

// The largest scale taken: a 320 by 64 picture at 8 is already 2560 by 512 pixels.
inline constexpr int largest_window_scale = 8;

// Where the picture stands in a window of window_width by window_height: at the
// left edge, centred from top to bottom (the floor of the halving; never above the
// window's top), drawn at scale, or at the largest smaller scale that the window
// holds (at least 1).
struct PicturePlace {
    int scale = 1;
    int left = 0;
    int top = 0;
};
PicturePlace place_picture(int window_width, int window_height, int width, int height, int scale);

// Makes one converted framebuffer row at the start of row into scale rows of the
// image, each bytes_per_line long: its first width pixels (bytes_per_pixel bytes
// each, 1 to 4) spread over width * scale pixels, each repeated scale times, and
// that row copied to the scale - 1 rows below it.
void spread_row(std::uint8_t* row, int bytes_per_line, int width, int bytes_per_pixel, int scale);

// Screen lock held: converts the band of the visible page into an image of
// layout, scale times the framebuffer's size, whose rows are pitch bytes apart and
// start at pixels: framebuffer row y becomes image rows y * scale to
// y * scale + scale - 1.
void convert_band_at_scale(const ScreenRecord& screen, RowBand band, const PixelLayout& layout, int scale,
                           std::uint8_t* pixels, std::size_t pitch);

}  // namespace orvane::screen
