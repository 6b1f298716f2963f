// Internal to screen/: the whole-number scale of the window on a HiDPI desktop, the
// place of the picture inside the window, and the rows of the window's image at a
// scale. Window thread only (the desktop's settings come from the connection); the
// functions themselves keep no state.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

namespace orvane::screen {

// The largest scale taken: a 320 by 64 picture at 8 is already 2560 by 512 pixels.
inline constexpr int largest_window_scale = 8;

// GDK_SCALE when gdk_scale holds a whole number (nullptr: not set), else the whole
// number nearest Xft.dpi / 96 (ties to even) from resources, the text of the
// RESOURCE_MANAGER property (nullptr or "" when there is none); never below 1 nor
// above largest_window_scale. Without either setting, 1.
int window_scale(const char* resources, const char* gdk_scale);

// The scale for the window on this display: its RESOURCE_MANAGER and GDK_SCALE.
int display_window_scale(Display* display);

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

}  // namespace orvane::screen
