// Internal to screen/: asks the desktop, over the session bus, to keep its screen
// saver off, and takes the request back. Window thread only.
#pragma once

namespace orvane::screen {

struct DesktopInhibit;

// Makes the inhibit request on a private bus connection of its own, which stays
// open until uninhibit_desktop_saver (the desktop drops an inhibit whose connection
// goes). window is the top-level window's X id, for desktops that tie the inhibit
// to a window. Returns nullptr when there is no session bus or nobody on it takes
// the request. Never autolaunches a bus and never waits long on a hung one.
DesktopInhibit* inhibit_desktop_saver(unsigned long window);

// Takes the request back, closes the connection and frees inhibit (nullptr: nothing).
void uninhibit_desktop_saver(DesktopInhibit* inhibit);

}  // namespace orvane::screen
