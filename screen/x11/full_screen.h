// Internal to screen/: the X11 full-screen switch, its whole policy in one place:
// where a new window stands (in a window, in the window manager's full screen, or
// as a borderless window over a display mode of its own where no window manager
// offers one), what Alt+Enter does, and how the switch follows a window manager
// that takes the window into full screen or out of it by itself. Window thread
// only, among the window's events; the EWMH requests are window_manager.h's and the
// display modes display_modes.h's.
#pragma once

namespace orvane::screen {

struct X11State;
struct X11Window;

// For a window about to be made in the mode that the screen's full_screen asks for:
// its area, whether it passes the window manager by (override-redirect), and the
// display mode set for it. False when such a window needs a display mode that
// can not be set; nothing is then left changed.
bool place_new_window(X11State& state, X11Window& window);

// After the new window's properties are set, before it is mapped: a window that
// starts in full screen under a window manager says so.
void announce_full_screen(X11State& state);

// After the new window selects its events, before it is mapped: a window (not in
// full screen) moves to where its frame, asked of the window manager, stands
// centred, or further down where another window of the program stands there.
void settle_window_place(X11State& state);

// Alt+Enter, unless the screen has the no-switch flag.
void full_screen_switch(X11State& state);

// The window's _NET_WM_STATE changed.
void window_state_changed(X11State& state);

}  // namespace orvane::screen
