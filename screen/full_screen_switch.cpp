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
    flag_all_rows(screen);
    screen.active = true;
}

}  // namespace orvane::screen
