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

// Opens the input method and an input context for window, and builds the table from
// the server's keycodes to PC scan codes. Never fails: without an input method the
// characters come from XLookupString.
X11KeyboardHandle x11_keyboard_open(Display* display, Window window);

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
