// Internal to screen/: the visual the window is made with. Window thread only
// (choose_visual asks the server); pick_visual is pure.
#pragma once

#include <X11/Xlib.h>

#include <span>
#include <X11/Xutil.h>

namespace orvane::screen {

// The server's default visual when it is TrueColor, else the first TrueColor visual
// of depth 24, 32, 16, 15 or 8; in each case only one whose pixels the pixel
// conversion can write (given its depth's bits per pixel among formats and the
// server's byte order). nullptr when no visual qualifies.
const XVisualInfo* pick_visual(std::span<const XVisualInfo> visuals, VisualID default_visual,
                               std::span<const XPixmapFormatValues> formats, bool msb_first);

struct ChosenVisual {
    Visual* visual = nullptr;
    int depth = 0;
};

// pick_visual over the visuals of the display's screen; visual nullptr when none.
ChosenVisual choose_visual(Display* display, int screen_number);

}  // namespace orvane::screen
