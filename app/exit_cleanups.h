// The exit clean-ups: a short list of the program's own, run newest first by
// end_program. Application thread only.
#pragma once

namespace orvane {

using exit_cleanup = void (*)();

// Adds a clean-up. A clean-up already in the list is not added again, so a facility
// may register at every first use without counting on having done it before.
void register_exit_cleanup(exit_cleanup cleanup);

// Runs every registered clean-up, the most recently registered first, and empties
// the list.
void run_exit_cleanups();

}  // namespace orvane
