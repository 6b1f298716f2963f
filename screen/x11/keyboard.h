// Internal to screen/: turns the X key events of the screen's window into key-queue
// entries. Window thread only; the event loop of the window owns the calls.
#pragma once

#include <X11/Xlib.h>

#include <memory>

namespace orvane::screen {

struct X11Keyboard;

// Closes the input context and the input method, and frees the keyboard.
struct X11KeyboardClose {
    void operator()(X11Keyboard* keyboard) const;
};
using X11KeyboardHandle = std::unique_ptr<X11Keyboard, X11KeyboardClose>;

// The keyboard of window. Never fails; it reads keys once x11_keyboard_get_ready has
// run.
X11KeyboardHandle x11_keyboard_open(Display* display, Window window);

// Builds the table from the server's keycodes to PC scan codes and opens the input
// method with an input context for the window (without one, the characters come
// from XLookupString). The input method reads the locale's compose table, which
// takes longer than everything else the window needs (some 17 ms in a UTF-8
// locale), so the window is shown first and this comes after its first picture, or
// at its first key. Returns the events the input method wants on top of the
// window's own (see x11_keyboard_event_mask). Once per keyboard; later calls only
// return the events.
long x11_keyboard_get_ready(X11Keyboard* keyboard);

// The events that the input method needs on top of the window's own.
long x11_keyboard_event_mask(const X11Keyboard* keyboard);

// The window gained or lost the input focus.
void x11_keyboard_focus(X11Keyboard* keyboard, bool focused);

// The layout or the keycodes changed (MappingNotify, XkbNewKeyboardNotify).
void x11_keyboard_mapping_changed(X11Keyboard* keyboard, XEvent* event);

enum class KeyPressResult { handled, full_screen_switch };

// A KeyPress that XFilterEvent did not take, screen lock not held: hands its codes and
// characters. Alt with either Enter key queues nothing and asks for the full-screen
// switch instead.
KeyPressResult x11_keyboard_key_press(X11Keyboard* keyboard, XKeyEvent* event);

}  // namespace orvane::screen
