// _NET_WM_ICON with the icon at 16 to 128 pixels: task bars, switchers and HiDPI
// desktops pick the size they show instead of scaling the smallest one.
#include "screen/x11/window_icon.h"

#include "screen/program_icon_sizes.h"

#include <X11/Xatom.h>

namespace orvane::screen {

std::vector<long> window_icon_property() {
    std::size_t count = 0;
    for (const int side : window_icon_sides)
        count += 2 + static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    std::vector<long> items;
    items.reserve(count);
    for (const int side : window_icon_sides) {
        const std::vector<std::uint32_t> pixels = program_icon_at(side);
        items.push_back(side);
        items.push_back(side);
        for (const std::uint32_t pixel : pixels) items.push_back(static_cast<long>(pixel));
    }
    return items;
}

void set_window_icon(Display* display, Window window) {
    // Built for each window and let go once sent: its 190 kB would otherwise stay in
    // the process for its whole life, for the rare full-screen switch under no window
    // manager that makes the window anew.
    const std::vector<long> items = window_icon_property();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
}

}  // namespace orvane::screen
