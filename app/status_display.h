// Everything the application shows: the window title, the banner that says how to
// quit, drawn in graded colours, the two status lines with the access count, and
// the two lines of the drive: its folder, and what keeps the accesses from it.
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

// The colour of row 8 while the accesses do not reach the drive: light yellow,
// which stands out from the white status lines.
inline constexpr std::int32_t drive_problem_colour = 0xFFFF55;

// Row 7 from column 2: the folder (folder_row_text of folder_path), in white; row
// 8 from column 2: drive_state_text of the state, in drive_problem_colour, blank
// while the accesses reach the drive. Each row is drawn only when what it shows
// changes, over the whole width, and the foreground is white again afterwards.
void show_drive_rows(std::string_view folder_path);

}  // namespace orvane
