// Internal to screen/: the full-screen switch as every back-end that makes its
// window anew carries it out, from the back-end's own means of releasing and
// creating its window. Window thread only, inside the handling of window events,
// screen lock not held.
#pragma once

#include "screen/screen_record.h"

namespace orvane::screen {

// Unless the screen has the no-switch flag: releases the window, flips the
// full-screen flag and creates the window in the new mode; when that fails,
// releases it again, flips the flag back and creates it in the old mode once more.
// Then the screen is active; create has the back-end show the whole picture in the
// new window at its next exchange. The framebuffer and everything drawn survive it,
// so the application notices nothing.
template <typename State>
void switch_screen_mode(ScreenRecord& screen, State& state, void (*release)(State&), bool (*create)(State&)) {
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
