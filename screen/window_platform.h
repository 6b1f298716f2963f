// Internal to screen/: what the portable window code (screen_window.cpp) needs from
// the platform files, and what they report back to it. Threads as noted.
#pragma once

#include <chrono>
#include <string>

namespace orvane::screen {

struct ScreenRecord;

// Application thread, before the first window: readies the window system for a
// connection that another thread uses (XInitThreads on X11).
void prepare_window_system();

// Application thread: the full path of the program file, or "" when unknown.
std::string program_file_path();

// How long close_screen waits for the window thread to take its window down before
// it leaves the thread to itself; negative: for as long as that takes.
std::chrono::milliseconds window_stop_time_limit();

// Window thread only: the connection to the window system is gone for good. Makes
// screen_connection_lost() true; the back-end has queued the close request itself.
void report_connection_lost();

}  // namespace orvane::screen
