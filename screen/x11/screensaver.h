// Internal to screen/: holds off the X server's screen saver and the desktop's one
// (on the session bus) while the window is open. Window thread only.
#pragma once

#include <X11/Xlib.h>

namespace orvane::screen {

struct ScreenSaverHold;

// Suspends the server's saver for this connection and asks the desktop to inhibit
// its own for window. Never fails and never delays the window noticeably: what is
// not there (no extension, no session bus) is skipped.
ScreenSaverHold* hold_screen_saver(Display* display, Window window);

// Undoes hold_screen_saver and frees hold. display is nullptr when the connection to
// the X server has been lost (the server then gives its saver back by itself).
void release_screen_saver(ScreenSaverHold* hold, Display* display);

}  // namespace orvane::screen
