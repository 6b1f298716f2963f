// Holds off the X server's screen saver (MIT-SCREEN-SAVER suspend) and the desktop's
// one (session bus inhibit) while the window is open. Window thread only, except the
// inhibit's own short-lived thread.
//
// The session bus is asked from a thread of its own: a bus that takes the connection
// and then never answers (a stopped dbus-daemon) can hold libdbus for as long as it
// likes while the connection is set up, and neither the window nor the program's end
// may wait for that. An inhibit that is not made within its time limit is dropped.
//
// Nothing here changes a setting of the server or of the user: a suspend belongs to
// this client's connection and an inhibit to its bus connection, so both end with
// the process however it ends, even by SIGKILL.
#include "screen/x11/screensaver.h"

#include "screen/x11/dbus_inhibit.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <X11/extensions/scrnsaver.h>

namespace orvane::screen {

namespace {

// The whole inhibit, connection set-up included, or it counts as not made.
constexpr auto inhibit_time_limit = std::chrono::seconds(1);

// What the window thread and the inhibit's thread share; held by both, so that
// either may be the last to go.
struct InhibitJob {
    std::mutex mutex;
    DesktopInhibit* made = nullptr;  // the inhibit, once made in time
    bool done = false;
    bool released = false;  // the window has closed: an inhibit made now is dropped
};

void make_inhibit(std::shared_ptr<InhibitJob> job, unsigned long window) {
    const auto start = std::chrono::steady_clock::now();
    DesktopInhibit* inhibit = inhibit_desktop_saver(window);
    const bool late = std::chrono::steady_clock::now() - start > inhibit_time_limit;
    {
        const std::lock_guard<std::mutex> guard(job->mutex);
        job->done = true;
        if (!late && !job->released) {
            job->made = inhibit;
            return;
        }
    }
    uninhibit_desktop_saver(inhibit);
}

}  // namespace

struct ScreenSaverHold {
    bool x_suspended = false;
    std::shared_ptr<InhibitJob> desktop;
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
    auto hold = std::unique_ptr<ScreenSaverHold>(new (std::nothrow) ScreenSaverHold);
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
    try {
        auto job = std::make_shared<InhibitJob>();
        std::thread(make_inhibit, job, static_cast<unsigned long>(window)).detach();
        hold->desktop = std::move(job);
    } catch (const std::exception&) {
        // No thread to be had: the desktop's saver is left alone, the server's is held.
    }
    return hold.release();
}

void release_screen_saver(ScreenSaverHold* hold_pointer, Display* display) {
    const std::unique_ptr<ScreenSaverHold> hold(hold_pointer);
    if (hold == nullptr) return;
    if (display != nullptr && hold->x_suspended) {
        XScreenSaverSuspend(display, False);
        XFlush(display);
    }
    DesktopInhibit* made = nullptr;
    if (hold->desktop != nullptr) {
        const std::lock_guard<std::mutex> guard(hold->desktop->mutex);
        hold->desktop->released = true;
        made = hold->desktop->made;
        hold->desktop->made = nullptr;
    }
    uninhibit_desktop_saver(made);
}

}  // namespace orvane::screen
