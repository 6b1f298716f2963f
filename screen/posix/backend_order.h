// Internal to screen/, Linux: the back-ends that open_screen tries and their order.
// A session with a Wayland compositor gets the Wayland back-end first and the X11
// ones (XWayland) after it; any other session the X11 ones alone, as ever.
// ORVANE_WINDOW_SYSTEM=wayland or x11 takes one window system alone. Application
// thread; the choice itself is pure.
#pragma once

#include "screen/screen_backend.h"

#include <array>

namespace orvane::screen {

extern const ScreenBackend wayland_shm_backend;
extern const ScreenBackend x11_shm_backend;
extern const ScreenBackend x11_put_image_backend;

enum class WindowSystem { wayland, x11 };

struct WindowSystemOrder {
    std::array<WindowSystem, 2> systems{};
    int count = 0;
};

// forced: the value of ORVANE_WINDOW_SYSTEM, nullptr when it is unset; a value
// other than "wayland" or "x11" counts as unset. wayland_session: the environment
// names a compositor (wayland_session_named).
WindowSystemOrder window_system_order(const char* forced, bool wayland_session);

// WAYLAND_DISPLAY set and not empty, or, without it, the default socket wayland-0 in
// XDG_RUNTIME_DIR: where libwayland would connect.
bool wayland_session_named(const char* wayland_display, const char* runtime_dir);

}  // namespace orvane::screen
