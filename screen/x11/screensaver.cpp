// Holds off the X server's screen saver (MIT-SCREEN-SAVER suspend) and the desktop's
// one (the session-bus inhibit, asked from a thread of its own) while the window is
// open. Window thread only.
//
// Nothing here changes a setting of the server or of the user: a suspend belongs to
// this client's connection and an inhibit to its bus connection, so both end with
// the process however it ends, even by SIGKILL.
#include "screen/x11/screensaver.h"

#include "screen/posix/desktop_saver_inhibit.h"

#include <new>
#include <X11/extensions/scrnsaver.h>

namespace orvane::screen {

struct ScreenSaverHold {
    bool x_suspended = false;
    std::unique_ptr<DesktopSaverInhibit> desktop;
};

namespace {

// ScreenSaverSuspend came with version 1.1 of the extension; on an older server the
// request would be an error, which Xlib's default handler turns into an exit.
bool server_can_suspend(Display* display) {
    int event_base = 0;
    int error_base = 0;
    if (!XScreenSaverQueryExtension(display, &event_base, &error_base)) return false;
    int major = 0;
    int minor = 0;
    if (!XScreenSaverQueryVersion(display, &major, &minor)) return false;
    return major > 1 || (major == 1 && minor >= 1);
}

}  // namespace

ScreenSaverHoldHandle hold_screen_saver(Display* display, Window window, const bool* connection_lost) {
    ScreenSaverHoldHandle hold(new (std::nothrow) ScreenSaverHold, ScreenSaverRelease{display, connection_lost});
    if (hold == nullptr) return hold;
    if (display != nullptr) {
        if (server_can_suspend(display)) {
            XScreenSaverSuspend(display, True);
            hold->x_suspended = true;
        }
        // Also wakes a saver that is already running when the window opens.
        XResetScreenSaver(display);
        XFlush(display);
    }
    hold->desktop.reset(new (std::nothrow) DesktopSaverInhibit(static_cast<unsigned long>(window)));
    return hold;
}

void ScreenSaverRelease::operator()(ScreenSaverHold* hold_pointer) const {
    const std::unique_ptr<ScreenSaverHold> hold(hold_pointer);
    const bool lost = connection_lost != nullptr && *connection_lost;
    if (display != nullptr && !lost && hold->x_suspended) {
        XScreenSaverSuspend(display, False);
        XFlush(display);
    }
    // The desktop's inhibit last: taking it back may wait for the bus.
}

}  // namespace orvane::screen
