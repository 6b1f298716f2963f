// XRandR for the window: the primary monitor (RandR 1.3 outputs) and the
// full-screen display size (the RandR 1.1 size list, which also resizes the root
// window, so the full-screen window can cover exactly the display).
#include "screen/x11/display_modes.h"

#include "screen/window_placement.h"

#include <X11/extensions/Xrandr.h>

namespace orvane::screen {

namespace {

bool has_randr(Display* display) {
    int event_base = 0;
    int error_base = 0;
    return XRRQueryExtension(display, &event_base, &error_base) != 0;
}

bool crtc_area(Display* display, XRRScreenResources* resources, RROutput output, DisplayArea& area) {
    XRROutputInfo* info = XRRGetOutputInfo(display, resources, output);
    if (info == nullptr) return false;
    bool found = false;
    if (info->connection == RR_Connected && info->crtc != None) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc);
        if (crtc != nullptr) {
            if (crtc->width > 0 && crtc->height > 0) {
                area = {crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height)};
                found = true;
            }
            XRRFreeCrtcInfo(crtc);
        }
    }
    XRRFreeOutputInfo(info);
    return found;
}

}  // namespace

DisplayArea primary_monitor(Display* display, int screen_number) {
    DisplayArea area{0, 0, DisplayWidth(display, screen_number), DisplayHeight(display, screen_number)};
    int major = 0;
    int minor = 0;
    if (!has_randr(display) || XRRQueryVersion(display, &major, &minor) == 0 || (major == 1 && minor < 3)) return area;
    const Window root = RootWindow(display, screen_number);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (resources == nullptr) return area;
    DisplayArea found;
    const RROutput primary = XRRGetOutputPrimary(display, root);
    bool have = primary != None && crtc_area(display, resources, primary, found);
    for (int i = 0; i < resources->noutput && !have; ++i)
        have = crtc_area(display, resources, resources->outputs[i], found);
    XRRFreeScreenResources(resources);
    return have ? found : area;
}

namespace {

// The index of the size the full-screen switch takes among sizes, or -1.
int choose_size(const XRRScreenSize* sizes, int size_count, int width, int height) {
    for (const int wanted_height : full_screen_heights(height)) {
        for (int i = 0; i < size_count; ++i)
            if (sizes[i].width == width && sizes[i].height == wanted_height) return i;
    }
    return -1;
}

}  // namespace

bool full_screen_mode_exists(Display* display, int screen_number, int width, int height) {
    if (!has_randr(display)) return false;
    XRRScreenConfiguration* config = XRRGetScreenInfo(display, RootWindow(display, screen_number));
    if (config == nullptr) return false;
    int size_count = 0;
    const XRRScreenSize* sizes = XRRConfigSizes(config, &size_count);
    const bool exists = choose_size(sizes, size_count, width, height) >= 0;
    XRRFreeScreenConfigInfo(config);
    return exists;
}

bool enter_full_screen_mode(Display* display, int screen_number, int width, int height, int refresh_rate,
                            DisplayArea& area, SavedDisplayMode& saved) {
    saved = SavedDisplayMode{};
    if (!has_randr(display)) return false;
    const Window root = RootWindow(display, screen_number);
    XRRScreenConfiguration* config = XRRGetScreenInfo(display, root);
    if (config == nullptr) return false;
    int size_count = 0;
    XRRScreenSize* sizes = XRRConfigSizes(config, &size_count);
    Rotation rotation = RR_Rotate_0;
    const SizeID current = XRRConfigCurrentConfiguration(config, &rotation);
    const short current_rate = XRRConfigCurrentRate(config);

    const int chosen = choose_size(sizes, size_count, width, height);
    bool ok = chosen >= 0;
    if (ok && (chosen != current || (refresh_rate != 0 && refresh_rate != current_rate))) {
        const Status status = refresh_rate != 0
                                  ? XRRSetScreenConfigAndRate(display, config, root, chosen, rotation,
                                                              static_cast<short>(refresh_rate), CurrentTime)
                                  : XRRSetScreenConfig(display, config, root, chosen, rotation, CurrentTime);
        ok = status == RRSetConfigSuccess;
        if (ok) saved = SavedDisplayMode{true, current, rotation, current_rate};
    }
    if (ok) area = {0, 0, sizes[chosen].width, sizes[chosen].height};
    XRRFreeScreenConfigInfo(config);
    return ok;
}

void leave_full_screen_mode(Display* display, int screen_number, SavedDisplayMode& saved) {
    if (!saved.changed) return;
    saved.changed = false;
    const Window root = RootWindow(display, screen_number);
    XRRScreenConfiguration* config = XRRGetScreenInfo(display, root);
    if (config == nullptr) return;
    XRRSetScreenConfigAndRate(display, config, root, saved.size_index, saved.rotation, saved.rate, CurrentTime);
    XRRFreeScreenConfigInfo(config);
}

}  // namespace orvane::screen
