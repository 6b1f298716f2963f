// Internal to screen/: the whole-number scale of the window on a HiDPI X desktop,
// from its resources and GDK_SCALE. Window thread only (the desktop's settings come
// from the connection); window_scale itself keeps no state.
#pragma once

#include "screen/picture_scale.h"

#include <X11/Xlib.h>

namespace orvane::screen {

// GDK_SCALE when gdk_scale holds a whole number (nullptr: not set), else the whole
// number nearest Xft.dpi / 96 (ties to even) from resources, the text of the
// RESOURCE_MANAGER property (nullptr or "" when there is none); never below 1 nor
// above largest_window_scale. Without either setting, 1.
int window_scale(const char* resources, const char* gdk_scale);

// The scale for the window on this display: its RESOURCE_MANAGER and GDK_SCALE.
int display_window_scale(Display* display);

}  // namespace orvane::screen
