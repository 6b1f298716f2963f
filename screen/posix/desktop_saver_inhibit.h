// Internal to screen/: the desktop's screen saver held off on the session bus for as
// long as a window is open, asked from a thread of its own. Linux, for every
// back-end. The owner (the window thread) makes and drops the hold; the request runs
// on the inhibit's short-lived thread.
#pragma once

#include <memory>

namespace orvane::screen {

class DesktopSaverInhibit {
public:
    // Starts the request for window (its X id, or 0) and returns at once. A bus that
    // takes the connection and then never answers (a stopped dbus-daemon) can hold
    // libdbus for as long as it likes while the connection is set up, and neither the
    // window nor the program's end may wait for that: an inhibit not made within a
    // second is dropped. Without a thread to be had, nothing is asked.
    explicit DesktopSaverInhibit(unsigned long window);
    // Takes back an inhibit that was made; one made after this is dropped at once.
    ~DesktopSaverInhibit();
    DesktopSaverInhibit(const DesktopSaverInhibit&) = delete;
    DesktopSaverInhibit& operator=(const DesktopSaverInhibit&) = delete;

    struct Request;  // shared by the owner and the request's thread

private:
    std::shared_ptr<Request> request_;
};

}  // namespace orvane::screen
