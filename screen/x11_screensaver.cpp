// Placeholder until the screen-saver hold lands.
#include "screen/x11_screensaver.h"

ScreenSaverHold* hold_screen_saver(Display*, Window) { return nullptr; }
void release_screen_saver(ScreenSaverHold*, Display*) {}
