// Internal to screen/: SIGTERM, SIGINT and SIGHUP as close requests, so that a
// close order from the system ends the program through its normal end, with its
// clean-ups. Application thread; the handler itself may run on any thread.
#pragma once

#if defined(_WIN32)
// A windowed Win32 program gets its close orders as window messages.
inline void install_close_signal_handlers() {}
inline bool close_signal_pending() { return false; }
inline bool take_close_signal() { return false; }
#else
// Installs the handlers on the first call; later calls do nothing. A signal that
// was ignored when the program started (nohup) stays ignored.
void install_close_signal_handlers();
// A signal has arrived that take_close_signal has not yet taken.
bool close_signal_pending();
// Takes one arrived signal; false when none is waiting.
bool take_close_signal();
#endif
