// Placeholder until the key translation lands: keys are read and dropped.
#include "screen/x11_keyboard.h"

struct X11Keyboard {};

X11Keyboard* x11_keyboard_open(Display*, Window) { return new X11Keyboard; }
void x11_keyboard_close(X11Keyboard* keyboard) { delete keyboard; }
long x11_keyboard_event_mask(const X11Keyboard*) { return 0; }
void x11_keyboard_focus(X11Keyboard*, bool) {}
void x11_keyboard_mapping_changed(X11Keyboard*, XEvent*) {}
KeyPressResult x11_keyboard_key_press(X11Keyboard*, XKeyEvent*) { return KeyPressResult::handled; }
