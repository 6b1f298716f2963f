// Internal to screen/: close orders from the system as close requests, so that they
// end the program through its normal end, with its clean-ups. On Linux these are
// SIGTERM, SIGINT and SIGHUP (screen/posix/close_signals.cpp); a windowed Windows
// program gets its close orders as window messages instead, and has none
// (screen/win32/close_signals.cpp). Application thread; a signal handler itself may
// run on any thread.
#pragma once

namespace orvane::screen {

// Installs the handlers on the first call; later calls do nothing. A signal that
// was ignored when the program started (nohup) stays ignored.
void install_close_signal_handlers();
// A signal has arrived that take_close_signal has not yet taken. Any thread.
bool close_signal_pending();
// Takes one arrived signal; false when none is waiting.
bool take_close_signal();

}  // namespace orvane::screen
