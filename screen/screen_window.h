// Internal to screen/: services of the window thread for the rest of the facility.
#pragma once

namespace orvane::screen {

// Application thread: asks the window thread to sound the 1000 Hz, 250 ms tone of
// byte 7 and returns at once; does nothing when no screen is open.
void ring_bell();

}  // namespace orvane::screen
