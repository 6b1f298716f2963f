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
// run. connection_lost is the connection's flag, which Xlib's I/O error handling
// sets; it outlives the keyboard.
X11KeyboardHandle x11_keyboard_open(Display* display, Window window, const bool* connection_lost);

// Builds the table from the server's keycodes to PC scan codes and opens the input
// method with an input context for the window (without one, the characters come
// from XLookupString). The input method reads the locale's compose table, which
// takes longer than everything else the window needs (some 17 ms in a UTF-8
// locale), so the window is shown first and this comes after its first picture, or
// at its first key. Xlib's own input method (no server named in XMODIFIERS) then
// learns which keys start a sequence and closes again, and opens for good at the
// first of them: key is the key press about to be read, if any. Returns the events
// the input method wants on top of the window's own (see x11_keyboard_event_mask).
long x11_keyboard_get_ready(X11Keyboard* keyboard, XKeyEvent* key = nullptr);

// Whether x11_keyboard_get_ready must run before key (a KeyPress) is read: the
// keyboard is not ready, or the closed input method needs to see this key, or has
// never been shown its keysym.
bool x11_keyboard_wants_ready(const X11Keyboard* keyboard, XKeyEvent* key);

// The events that the input method needs on top of the window's own.
long x11_keyboard_event_mask(const X11Keyboard* keyboard);

// The window gained or lost the input focus.
void x11_keyboard_focus(X11Keyboard* keyboard, bool focused);

// The layout or the keycodes changed (MappingNotify, XkbNewKeyboardNotify). True
// when x11_keyboard_get_ready is due again, for the closed input method to learn the
// keysyms that the new map brings (when nothing else is going on).
bool x11_keyboard_mapping_changed(X11Keyboard* keyboard, XEvent* event);

enum class KeyPressResult { handled, full_screen_switch };

// A KeyPress that XFilterEvent did not take, screen lock not held: hands its codes and
// characters. Alt with either Enter key queues nothing and asks for the full-screen
// switch instead.
KeyPressResult x11_keyboard_key_press(X11Keyboard* keyboard, XKeyEvent* event);

}  // namespace orvane::screen
