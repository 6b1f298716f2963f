// Internal to screen/: the program's icon on the window, at every size the window
// offers. Window thread only.
#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace orvane::screen {

// _NET_WM_ICON's items: for each side of window_icon_sides, the width, the height
// and the pixels, as the longs that Xlib takes for 32-bit items on the client side.
std::vector<long> window_icon_property();

void set_window_icon(Display* display, Window window);

}  // namespace orvane::screen
