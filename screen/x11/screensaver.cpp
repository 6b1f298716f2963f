// Holds off the X server's screen saver (MIT-SCREEN-SAVER suspend) and the desktop's
// one (session bus inhibit) while the window is open. Window thread only.
//
// Nothing here changes a setting of the server or of the user: a suspend belongs to
// this client's connection and an inhibit to its bus connection, so both end with
// the process however it ends, even by SIGKILL.
#include "screen/x11/screensaver.h"

#include <X11/extensions/scrnsaver.h>

#include <new>

#include "screen/x11/dbus_inhibit.h"

namespace orvane::screen {

struct ScreenSaverHold {
  bool x_suspended;
  DesktopInhibit* desktop;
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

ScreenSaverHold* hold_screen_saver(Display* display, Window window) {
  auto* hold = new (std::nothrow) ScreenSaverHold{false, nullptr};
  if (hold == nullptr) return nullptr;
  if (display != nullptr) {
    if (server_can_suspend(display)) {
      XScreenSaverSuspend(display, True);
      hold->x_suspended = true;
    }
    // Also wakes a saver that is already running when the window opens.
    XResetScreenSaver(display);
    XFlush(display);
  }
  hold->desktop = inhibit_desktop_saver(window);
  return hold;
}

void release_screen_saver(ScreenSaverHold* hold, Display* display) {
  if (hold == nullptr) return;
  if (display != nullptr && hold->x_suspended) {
    XScreenSaverSuspend(display, False);
    XFlush(display);
  }
  uninhibit_desktop_saver(hold->desktop);
  delete hold;
}

}  // namespace orvane::screen
