// The two wake-ups themselves, for both platforms; each platform's wake_event.cpp
// makes the event underneath.
#include "screen/wake_event.h"

namespace orvane::screen {

// Never destroyed: a signal handler, or a window thread that open_screen gave up
// on, may still signal them while the process ends.
WakeEvent& window_wake() {
    static WakeEvent* const event = new WakeEvent;
    return *event;
}

WakeEvent& application_wake() {
    static WakeEvent* const event = new WakeEvent;
    return *event;
}

}  // namespace orvane::screen
