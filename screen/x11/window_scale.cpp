// The window's scale on a HiDPI desktop, read the way GTK and Xft programs read it,
// so that Orvane comes out as large as they do: GDK_SCALE first, then the Xft.dpi
// resource that desktops put into RESOURCE_MANAGER (96 dpi is scale 1).
#include "screen/x11/window_scale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <X11/Xresource.h>

namespace orvane::screen {

namespace {

int clamp_scale(long long scale) { return static_cast<int>(std::clamp<long long>(scale, 1, largest_window_scale)); }

// A value as the resource manager hands it on, blanks after it left as written.
std::string_view trimmed(const char* text) {
    std::string_view value(text);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return value;
}

bool parse_whole(std::string_view text, long long& value) {
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && stop == text.data() + text.size() && !text.empty();
}

// Xft.dpi from the resources, or 0 when absent or not a positive number.
double xft_dpi(const char* resources) {
    if (resources == nullptr || resources[0] == '\0') return 0;
    static std::once_flag once;
    std::call_once(once, [] { XrmInitialize(); });
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (database == nullptr) return 0;
    char* type = nullptr;
    XrmValue value{};
    double dpi = 0;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) != 0 && value.addr != nullptr) {
        const std::string_view text = trimmed(value.addr);
        double parsed = 0;
        const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        if (error == std::errc{} && stop == text.data() + text.size() && std::isfinite(parsed) && parsed > 0)
            dpi = parsed;
    }
    XrmDestroyDatabase(database);
    return dpi;
}

}  // namespace

int window_scale(const char* resources, const char* gdk_scale) {
    long long forced = 0;
    if (gdk_scale != nullptr && parse_whole(trimmed(gdk_scale), forced)) return clamp_scale(forced);
    const double dpi = xft_dpi(resources);
    if (dpi <= 0) return 1;
    // Nearest whole number, ties to even as everywhere in the program: 144 dpi (1.5)
    // gives 2, 240 dpi (2.5) gives 2 as well.
    const double nearest = std::nearbyint(std::min(dpi / 96.0, double{largest_window_scale}));
    return clamp_scale(static_cast<long long>(nearest));
}

int display_window_scale(Display* display) {
    // XResourceManagerString is the property as it was when the connection opened.
    return window_scale(XResourceManagerString(display), std::getenv("GDK_SCALE"));
}

}  // namespace orvane::screen
