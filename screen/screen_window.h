// Internal to screen/: services of the window thread for the rest of the facility.
#pragma once

namespace orvane::screen {

// Application thread: asks the window thread to sound the 1000 Hz, 250 ms tone of
// byte 7 and returns at once; does nothing when no screen is open. Bells asked for
// one after the other sound 250 ms apart. May be called with the screen lock held.
void ring_bell();
// Application thread: rows have been flagged; the window thread shows them at once.
// Does nothing when no screen is open.
void wake_window();

}  // namespace orvane::screen
