// The full-screen switch: the framebuffer and everything drawn survive it, so the
// application notices nothing.
#include "screen/full_screen_switch.h"

#include "screen/screen_record.h"

namespace orvane::screen {

void switch_screen_mode(ScreenRecord& screen, BackendState& state, void (*release)(BackendState&),
                        bool (*create)(BackendState&)) {
    if (screen.no_switch) return;
    release(state);
    screen.full_screen = !screen.full_screen;
    if (!create(state)) {
        release(state);
        screen.full_screen = !screen.full_screen;
        create(state);
    }
    // No flags set here: this runs among the window's events, without the screen
    // lock, and a window that create made shows the whole picture by itself.
    screen.active = true;
}

}  // namespace orvane::screen
