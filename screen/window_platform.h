// Internal to screen/: what the portable window code (screen_window.cpp) needs from
// the platform files, and what they report back to it. Threads as noted.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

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

// Window thread, while its back-end starts: the window system has answered (or
// taken a request without keeping the thread waiting). open_screen's limit for a
// window system that does not answer counts again from now, so a slow one (a long
// network link, a starved machine) is waited for as long as it keeps answering.
void note_window_system_answered();

// Window thread, in a back-end's start that declines: why no window can be had, a
// line for standard error with the program's prefix. The first line noted is told,
// once, should open_screen end without a window.
void note_why_no_window(std::string_view line);

// Window thread only: the connection to the window system is gone for good. Makes
// screen_connection_lost() true; the back-end has queued the close request itself.
void report_connection_lost();

}  // namespace orvane::screen
