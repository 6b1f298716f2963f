// Internal to screen/, Windows build: the GDI presentation back-end's table of
// operations. Window thread only, like every back-end.
#pragma once

#include "screen/screen_backend.h"

namespace orvane::screen {

extern const ScreenBackend win32_gdi_backend;

// The tone of byte 7 through Beep, on a thread of its own (platform.cpp).
void win32_sound_bell(ScreenRecord& screen);

}  // namespace orvane::screen
