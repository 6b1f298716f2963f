// A windowed Windows program gets its close orders as window messages (WM_CLOSE),
// which the window turns into close requests; there are no signals to count.
#include "screen/close_signals.h"

namespace orvane::screen {

void install_close_signal_handlers() {}

bool close_signal_pending() { return false; }

bool take_close_signal() { return false; }

}  // namespace orvane::screen
