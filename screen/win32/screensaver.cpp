// The screen-saver hold through the thread's execution state. Unlike switching the
// saver off in the desktop's settings, the request lives only as long as the
// thread: a crash or a killed process can not leave the user without a saver.
#include "screen/win32/screensaver.h"

#include <windows.h>

namespace orvane::screen {

void hold_screen_saver_win32() { SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED); }

void release_screen_saver_win32() { SetThreadExecutionState(ES_CONTINUOUS); }

}  // namespace orvane::screen
