// Internal to screen/: the display's areas and modes through XRandR: the primary
// monitor that a window is centred on, and the display modes that full screen sets
// and puts back. Window thread only.
#pragma once

#include <X11/Xlib.h>

namespace orvane::screen {

struct DisplayArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// RandR's primary output, else the first output that is lit, else the whole screen.
DisplayArea primary_monitor(Display* display, int screen_number);

// What it takes to put the display mode back.
struct SavedDisplayMode {
    bool changed = false;
    int size_index = 0;
    unsigned short rotation = 1;
    short rate = 0;
};

// Whether enter_full_screen_mode would find a display size, without setting one.
bool full_screen_mode_exists(Display* display, int screen_number, int width, int height);

// Sets a display size of the given width whose height is the screen's own height or
// the first of 240, 480, 600, 768 and 1024 (each greater than the one before) that
// the display offers. refresh_rate 0 takes the mode's own rate. On success area is
// the display's new size at 0, 0, and saved says how to undo it (nothing to undo
// when the display already had that size).
bool enter_full_screen_mode(Display* display, int screen_number, int width, int height, int refresh_rate,
                            DisplayArea& area, SavedDisplayMode& saved);
// Puts back the mode that saved holds, once; nothing when it holds none.
void leave_full_screen_mode(Display* display, int screen_number, SavedDisplayMode& saved);

}  // namespace orvane::screen
