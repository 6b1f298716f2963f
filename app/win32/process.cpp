// The process's own set-up on Windows.
#include "app/platform.h"

namespace orvane {

// A windowed Windows program is given no standard handles that a later open could
// take, and the system has no signal for a broken pipe or a file-size limit: a
// write that fails only fails. Nothing to prepare.
void prepare_process() {}

// Close orders arrive as window messages, on the window's thread.
void shield_from_close_signals(bool) {}

}  // namespace orvane
