// Internal to screen/: asks the desktop, over the session bus, to keep its screen
// saver off, and takes the request back. Linux, for every back-end; one thread at a
// time (the inhibit's own thread makes the request, the window thread may take it
// back).
#pragma once

#include <memory>

namespace orvane::screen {

struct DesktopInhibit;

// Takes the request back, closes the connection and frees the inhibit.
struct DesktopUninhibit {
    void operator()(DesktopInhibit* inhibit) const;
};
using DesktopInhibitHandle = std::unique_ptr<DesktopInhibit, DesktopUninhibit>;

// Makes the inhibit request on a private bus connection of its own, which stays
// open until the handle goes (the desktop drops an inhibit whose connection goes).
// window is the top-level window's X id, for desktops that tie the inhibit to a
// window (0: none). Empty when there is no session bus or nobody on it takes the
// request. Never autolaunches a bus and never waits long on a hung one.
DesktopInhibitHandle inhibit_desktop_saver(unsigned long window);

}  // namespace orvane::screen
