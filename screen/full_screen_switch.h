// Internal to screen/: the full-screen switch as every back-end carries it out, from
// the back-end's own means of releasing and creating its window. Window thread
// only, inside the handling of window events, screen lock not held.
#pragma once

namespace orvane::screen {

struct ScreenRecord;
struct BackendState;

// Unless the screen has the no-switch flag: releases the window, flips the
// full-screen flag and creates the window in the new mode; when that fails,
// releases it again, flips the flag back and creates it in the old mode once more.
// Then the screen is active; create has the back-end show the whole picture in the
// new window at its next exchange.
void switch_screen_mode(ScreenRecord& screen, BackendState& state, void (*release)(BackendState&),
                        bool (*create)(BackendState&));

}  // namespace orvane::screen
