// Everything the application shows: the window title, the banner that says how to
// quit, drawn in graded colours, and the two status lines with the access count.
// Application thread only; it draws through the text layer of screen/screen.h.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orvane {

// Windows-1252 bytes: the two dashes are em dashes (0x97).
inline constexpr std::string_view window_title = "Orvane \x97 By Tavrel \x97 2015.";

inline constexpr std::string_view banner_text = "Press any key to quit.";

// The foreground colour (0xRRGGBB) of each banner character, first to last.
std::array<std::int32_t, banner_text.size()> banner_colours();

// Packs three channels into 0xRRGGBB, each held within 0 to 255 first.
std::int32_t pack_colour(std::int32_t red, std::int32_t green, std::int32_t blue);

// Draws the banner in row 2 from column 2, then leaves the foreground white.
void draw_banner();

// Draws "The drive has been accessed:" in row 4 and "<count> times." in row 5,
// both from column 2.
void show_access_count(std::int32_t count);

}  // namespace orvane
