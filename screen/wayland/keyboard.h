// Internal to screen/: the Wayland seat's keyboard, turned into key-queue entries as
// the X11 keyboard turns X key events: the keys' positions from the keymap's XKB
// names, the typed and the key's own character from xkbcommon, the text through
// the locale's compose table, and the repeats of a held key, which a Wayland client
// makes itself. Window thread only.
#pragma once

#include <chrono>
#include <memory>

struct wl_seat;

namespace orvane::screen {

struct WaylandKeyboard;

struct WaylandKeyboardClose {
    void operator()(WaylandKeyboard* keyboard) const;
};
using WaylandKeyboardHandle = std::unique_ptr<WaylandKeyboard, WaylandKeyboardClose>;

// The keyboard of seat, or nullptr when none can be had. The keymap arrives with
// the compositor's next events.
WaylandKeyboardHandle wayland_keyboard_open(wl_seat* seat);

// Reads the locale's compose table, the slowest part of the keyboard (it is left
// for after the window's first picture). Once; later calls do nothing.
void wayland_keyboard_get_ready(WaylandKeyboard* keyboard);

// After the events were dispatched, screen lock not held: hands the repeats of a
// held key that are due by now.
void wayland_keyboard_repeat(WaylandKeyboard* keyboard);

// A wait of timeout_ms (negative: none) cut to the next repeat that is due.
int wayland_keyboard_wait_limit(const WaylandKeyboard* keyboard, int timeout_ms);

// Alt with either Enter key was pressed since the last call (the full-screen switch).
bool wayland_keyboard_take_switch(WaylandKeyboard* keyboard);

// Whether the window has the keyboard's focus; changed tells whether that changed
// since the last call.
bool wayland_keyboard_focused(WaylandKeyboard* keyboard, bool& changed);

}  // namespace orvane::screen
