// Internal to screen/: holds off the X server's screen saver and the desktop's one
// (on the session bus) while the window is open. Window thread only.
#pragma once

#include <X11/Xlib.h>

#include <memory>

namespace orvane::screen {

struct ScreenSaverHold;

// Undoes hold_screen_saver and frees the hold. Nothing is sent to the server once
// *connection_lost is true (the server then gives its saver back by itself).
struct ScreenSaverRelease {
    Display* display = nullptr;
    const bool* connection_lost = nullptr;
    void operator()(ScreenSaverHold* hold) const;
};
using ScreenSaverHoldHandle = std::unique_ptr<ScreenSaverHold, ScreenSaverRelease>;

// Suspends the server's saver for this connection and asks the desktop to inhibit
// its own for window. Never fails and never delays the window noticeably: what is
// not there (no extension, no session bus) is skipped. display may be nullptr: the
// desktop alone is asked. connection_lost (nullptr: never) is read at the release.
ScreenSaverHoldHandle hold_screen_saver(Display* display, Window window, const bool* connection_lost = nullptr);

}  // namespace orvane::screen
