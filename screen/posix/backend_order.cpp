// The Linux build's back-ends in the order open_screen tries them, chosen at each
// open from the environment: Wayland's own back-end first under a compositor (its
// idle inhibit is the one every compositor honours; XWayland's screen saver means
// nothing to it), then MIT-SHM and plain XPutImage on X11.
#include "screen/posix/backend_order.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace orvane::screen {

WindowSystemOrder window_system_order(const char* forced, bool wayland_session) {
    WindowSystemOrder order;
    if (forced != nullptr && std::strcmp(forced, "wayland") == 0) {
        order.systems[0] = WindowSystem::wayland;
        order.count = 1;
    } else if (forced != nullptr && std::strcmp(forced, "x11") == 0) {
        order.systems[0] = WindowSystem::x11;
        order.count = 1;
    } else if (wayland_session) {
        order.systems = {WindowSystem::wayland, WindowSystem::x11};
        order.count = 2;
    } else {
        order.systems[0] = WindowSystem::x11;
        order.count = 1;
    }
    return order;
}

bool wayland_session_named(const char* wayland_display, const char* runtime_dir) {
    if (wayland_display != nullptr) return wayland_display[0] != '\0';
    if (runtime_dir == nullptr || runtime_dir[0] != '/') return false;
    struct stat socket_stat {};
    return stat((std::string(runtime_dir) + "/wayland-0").c_str(), &socket_stat) == 0 && S_ISSOCK(socket_stat.st_mode);
}

const ScreenBackend* const* screen_backends() {
    // open_screen runs on the application thread alone: one list serves.
    static const ScreenBackend* list[4];
    const WindowSystemOrder order =
        window_system_order(std::getenv("ORVANE_WINDOW_SYSTEM"),
                            wayland_session_named(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR")));
    int n = 0;
    for (int i = 0; i < order.count; ++i) {
        if (order.systems[static_cast<std::size_t>(i)] == WindowSystem::wayland) {
            list[n++] = &wayland_shm_backend;
        } else {
            list[n++] = &x11_shm_backend;
            list[n++] = &x11_put_image_backend;
        }
    }
    list[n] = nullptr;
    return list;
}

}  // namespace orvane::screen
