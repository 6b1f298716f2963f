// The session-bus inhibit on a thread of its own, so that a hung bus holds up
// neither the window nor the program's end. An inhibit belongs to its bus
// connection, so it ends with the process however it ends, even by SIGKILL.
#include "screen/posix/desktop_saver_inhibit.h"

#include "common/leavable_thread.h"
#include "screen/posix/dbus_inhibit.h"

#include <chrono>
#include <mutex>

namespace orvane::screen {

namespace {

// The whole inhibit, connection set-up included, or it counts as not made.
constexpr auto inhibit_time_limit = std::chrono::seconds(1);

}  // namespace

struct DesktopSaverInhibit::Request {
    std::mutex mutex;
    DesktopInhibitHandle made;  // the inhibit, once made in time
    bool released = false;      // the window has closed: an inhibit made now is dropped
};

DesktopSaverInhibit::DesktopSaverInhibit(unsigned long window) : request_(std::make_shared<Request>()) {
    LeavableThread thread;
    thread.start([request = request_, window] {
        const auto start = std::chrono::steady_clock::now();
        DesktopInhibitHandle inhibit = inhibit_desktop_saver(window);
        const bool late = std::chrono::steady_clock::now() - start > inhibit_time_limit;
        const std::lock_guard<std::mutex> guard(request->mutex);
        if (!late && !request->released) request->made = std::move(inhibit);
        // Otherwise it is taken back here, on this thread, after the lock is let go
        // (inhibit was made before guard, so it goes after it).
    });
    // Never waited for: the request ends on its own, within the bus's time limits.
    thread.leave();
}

DesktopSaverInhibit::~DesktopSaverInhibit() {
    DesktopInhibitHandle made;
    {
        const std::lock_guard<std::mutex> guard(request_->mutex);
        request_->released = true;
        made = std::move(request_->made);
    }
    // made goes here, outside the lock: taking it back may wait for the bus.
}

}  // namespace orvane::screen
