// Internal to screen/, Windows build: keeps the screen saver and the display's
// power-off away while the window is open. Window thread only: the request
// belongs to the thread that makes it.
#pragma once

namespace orvane::screen {

void hold_screen_saver_win32();
void release_screen_saver_win32();

}  // namespace orvane::screen
