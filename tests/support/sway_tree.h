// What sway's tree (swaymsg -t get_tree) says about a window: found by its app_id,
// where it stands, its size and whether it is full screen. Test thread only.
#pragma once

#include "tests/support/wayland_compositor.h"
#include "tests/support/window_inspection.h"

#include <chrono>
#include <optional>
#include <string>
#include <time.h>

namespace orvane::test {

struct SwayView {
    std::string app_id;
    std::string title;
    int pid = 0;
    // The container in layout coordinates, and the client's own surface inside it:
    // content is where its pixels stand on the output, geometry the size it set.
    Geometry rect;
    Geometry content;
    Geometry geometry;
    int fullscreen_mode = 0;  // 0 none, 1 full screen on its output
    bool focused = false;
    bool visible = false;
    std::string shell;  // "xdg_shell" or "xwayland"
};

// Which view: a native one by its app_id, or any by the process that made it (an X
// client's by its _NET_WM_PID).
struct ViewKey {
    std::string app_id;
    int pid = 0;
};
// The first view of key in the tree's JSON, or nullopt.
std::optional<SwayView> find_view(const std::string& tree_json, const ViewKey& key);
// The view as the running sway has it now.
std::optional<SwayView> find_view(const WaylandCompositor& sway, const ViewKey& key);
// Waits for a view of key that satisfies holds; its last state (nullopt: never one).
template <typename Holds>
std::optional<SwayView> wait_for_view(const WaylandCompositor& sway, const ViewKey& key, Holds holds,
                                      std::chrono::milliseconds timeout = 10s);
// The first output's name and logical size.
struct SwayOutput {
    std::string name;
    Geometry rect;
    double scale = 1;
};
std::optional<SwayOutput> first_output(const WaylandCompositor& sway);

template <typename Holds>
std::optional<SwayView> wait_for_view(const WaylandCompositor& sway, const ViewKey& key, Holds holds,
                                      std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::optional<SwayView> view;
    for (;;) {
        view = find_view(sway, key);
        if (view && holds(*view)) return view;
        if (std::chrono::steady_clock::now() >= end) return view;
        struct timespec twenty_ms {
            0, 20'000'000
        };
        nanosleep(&twenty_ms, nullptr);
    }
}

}  // namespace orvane::test
