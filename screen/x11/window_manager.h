// Internal to screen/: how the window meets the window manager, or its absence:
// whether one runs and offers full screen, the full-screen state asked of it, the
// size hints that keep the drawing area where it is placed, and the keyboard that
// a full-screen window takes by itself where no window manager hands it the focus.
// Window thread only.
#pragma once

#include "screen/window_placement.h"

#include <X11/Xlib.h>

#include <chrono>
#include <vector>

namespace orvane::screen {

// A window manager that announces itself (_NET_SUPPORTING_WM_CHECK on the root,
// repeated on its own check window, so a stale property of one that has ended does
// not count).
bool window_manager_present(Display* display, int screen_number);
// One that does and lists _NET_WM_STATE_FULLSCREEN among what it supports.
bool window_manager_offers_full_screen(Display* display, int screen_number);

// Asks the window manager to put window into full screen (on) or take it out.
void ask_for_full_screen(Display* display, int screen_number, Window window, bool on);
// Asks the window manager to give window the focus (_NET_ACTIVE_WINDOW).
void ask_for_activation(Display* display, int screen_number, Window window);

// Before the first map: the window is to start in full screen.
void start_in_full_screen(Display* display, Window window);

// Whether window's _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN.
bool window_is_full_screen(Display* display, Window window);

// The atom whose PropertyNotify tells of a change of the state above.
Atom window_state_atom(Display* display);

// The frame that the window manager will put around window, not yet mapped: asked
// for with _NET_REQUEST_FRAME_EXTENTS and read from _NET_FRAME_EXTENTS once the
// window manager has set it, within limit (the window must select
// PropertyChangeMask). False when none answers in time, or none says it would
// (_NET_SUPPORTED); other events stay queued.
bool frame_extents_before_map(Display* display, int screen_number, Window window, std::chrono::milliseconds limit,
                              FrameExtents& extents);

// The drawing areas, in root coordinates, of the windows of class res_class on the
// display other than own, framed by a window manager or not.
std::vector<PlaceArea> windows_of_class(Display* display, int screen_number, const char* res_class, Window own);

// WM_NORMAL_HINTS: the drawing area at x, y with its size. fixed: the size can not
// change (minimum = maximum). The gravity is static, so the window manager puts
// the frame around the drawing area where it stands, not the frame's corner at x, y.
void set_size_hints(Display* display, Window window, int x, int y, int width, int height, bool fixed);

// Takes the keyboard for window (viewable), so keys reach it while no one gives it
// the focus. False when the server refuses (another grab, not viewable yet).
bool grab_keyboard(Display* display, Window window);

}  // namespace orvane::screen
