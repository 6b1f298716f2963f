// The full-screen switch on X11. Under a window manager that offers full screen the
// window stays and the window manager is asked (a display mode of the picture's
// width is set where one fits, as without one); without one the window is made
// anew, borderless over a display mode of its own, and takes the keyboard.
#include "screen/x11/full_screen.h"

#include "screen/full_screen_switch.h"
#include "screen/screen_record.h"
#include "screen/window_placement.h"
#include "screen/x11/display_modes.h"
#include "screen/x11/window.h"
#include "screen/x11/window_manager.h"

#include <X11/Xlib.h>

#include <chrono>

namespace orvane::screen {

namespace {

// How long a window manager may take to tell the frame it will put around the
// window; one that does not answer leaves the drawing area centred.
constexpr auto frame_extents_limit = std::chrono::milliseconds(500);

// Under a window manager the display mode is set where one fits, as without one;
// the window manager then gives the window the whole display either way.
void enter_managed_full_screen_mode(X11State& state, X11Window& window) {
    const ScreenRecord& screen = *state.screen;
    X11Connection& connection = state.connection;
    Display* display = connection.display.get();
    if (!full_screen_mode_exists(display, connection.screen_number, screen.width, screen.height)) return;
    DisplayArea display_area;
    enter_full_screen_mode(display, connection.screen_number, screen.width, screen.height, screen.refresh_rate,
                           display_area, window.saved_mode);
}

// The managed window in or out of full screen, asked of the window manager: the
// window stays, with its keyboard focus and its place among the desktop's windows.
void switch_through_window_manager(X11State& state) {
    ScreenRecord& screen = *state.screen;
    X11Connection& connection = state.connection;
    X11Window& window = *state.window;
    Display* display = connection.display.get();
    const bool on = !screen.full_screen;
    const DisplayArea& area = window.area;
    if (on) {
        enter_managed_full_screen_mode(state, window);
        // A window of fixed size is one that some window managers refuse to enlarge.
        set_size_hints(display, window.id(), area.x, area.y, area.width, area.height, false);
    } else {
        leave_full_screen_mode(display, connection.screen_number, window.saved_mode);
        // Fixed again before the window manager takes the window back: openbox
        // decorates it as the hints stand then, and one that may be resized gets a
        // handle (a frame 4 px taller) that a later change of the hints leaves.
        set_size_hints(display, window.id(), area.x, area.y, area.width, area.height, true);
    }
    ask_for_full_screen(display, connection.screen_number, window.id(), on);
    screen.full_screen = on;
    window.full_screen_asked = true;
    screen.repaint_wanted = true;
    screen.active = true;
}

}  // namespace

bool place_new_window(X11State& state, X11Window& window) {
    const ScreenRecord& screen = *state.screen;
    X11Connection& connection = state.connection;
    Display* display = connection.display.get();
    // Full screen through a window manager that offers it; a borderless window over
    // the whole display only where none does.
    window.override_redirect =
        screen.full_screen && !window_manager_offers_full_screen(display, connection.screen_number);
    if (window.override_redirect) {
        DisplayArea display_area;
        if (!enter_full_screen_mode(display, connection.screen_number, screen.width, screen.height, screen.refresh_rate,
                                    display_area, window.saved_mode))
            return false;
        window.area = display_area;
        return true;
    }
    const DisplayArea monitor = primary_monitor(display, connection.screen_number);
    const int width = screen.width * connection.scale;
    const int height = screen.height * connection.scale;
    window.area = {monitor.x + centred_offset(monitor.width, width), monitor.y + centred_offset(monitor.height, height),
                   width, height};
    if (screen.full_screen) enter_managed_full_screen_mode(state, window);
    return true;
}

void announce_full_screen(X11State& state) {
    const X11Window& window = *state.window;
    if (state.screen->full_screen && !window.override_redirect)
        start_in_full_screen(state.connection.display.get(), window.id());
}

void settle_window_place(X11State& state) {
    X11Window& window = *state.window;
    if (state.screen->full_screen || window.override_redirect) return;
    X11Connection& connection = state.connection;
    Display* display = connection.display.get();
    FrameExtents frame;
    if (window_manager_present(display, connection.screen_number))
        frame_extents_before_map(display, connection.screen_number, window.id(), frame_extents_limit, frame);
    const DisplayArea monitor_area = primary_monitor(display, connection.screen_number);
    const PlaceArea monitor{monitor_area.x, monitor_area.y, monitor_area.width, monitor_area.height};
    const int width = window.area.width;
    const int height = window.area.height;
    const int stack = free_stack_slot(monitor, width, height, frame,
                                      windows_of_class(display, connection.screen_number, "Orvane", window.id()));
    const PlaceArea place = stacked_place(monitor, width, height, frame, stack);
    if (place.x == window.area.x && place.y == window.area.y) return;
    window.area.x = place.x;
    window.area.y = place.y;
    XMoveWindow(display, window.id(), place.x, place.y);
    set_size_hints(display, window.id(), place.x, place.y, width, height, true);
}

void full_screen_switch(X11State& state) {
    ScreenRecord& screen = *state.screen;
    if (screen.no_switch || !state.window) return;
    X11Connection& connection = state.connection;
    Display* display = connection.display.get();
    if (!state.window->override_redirect && window_manager_offers_full_screen(display, connection.screen_number)) {
        switch_through_window_manager(state);
        return;
    }
    // Where no display size fits (the usual case today) the window would only come
    // back as it was: it stays, without a flicker, and keeps its place among the
    // desktop's windows.
    if (!screen.full_screen &&
        !full_screen_mode_exists(display, connection.screen_number, screen.width, screen.height)) {
        screen.repaint_wanted = true;
        screen.active = true;
        return;
    }
    switch_screen_mode(screen, state, destroy_window, create_window);
}

// The window manager may take the window into full screen or out of it by itself
// (its own menu, another program's request): the switch then follows, so the next
// Alt+Enter goes the other way. A reading that still differs from what this
// program last asked is the state from before the request.
void window_state_changed(X11State& state) {
    ScreenRecord& screen = *state.screen;
    if (!state.window || state.window->override_redirect) return;
    X11Window& window = *state.window;
    Display* display = state.connection.display.get();
    const bool full = window_is_full_screen(display, window.id());
    if (window.full_screen_asked) {
        if (full == screen.full_screen) window.full_screen_asked = false;
        return;
    }
    if (full == screen.full_screen) return;
    const DisplayArea& area = window.area;
    if (!full) leave_full_screen_mode(display, state.connection.screen_number, window.saved_mode);
    set_size_hints(display, window.id(), area.x, area.y, area.width, area.height, !full);
    screen.full_screen = full;
}

}  // namespace orvane::screen
