// The window's visual. Palette visuals (PseudoColor, StaticColor, the grey ones)
// are never taken: the picture's colours would depend on the cells another client
// left in the colour map. A TrueColor visual states its channel masks, and the
// pixel conversion writes whatever those are, 8-bit ones included.
#include "screen/x11/visual.h"

#include "screen/pixel_conversion.h"

#include <cstdint>

namespace orvane::screen {

namespace {

// The depths tried after the default visual, in order.
constexpr int wanted_depths[] = {24, 32, 16, 15, 8};

bool usable(const XVisualInfo& info, std::span<const XPixmapFormatValues> formats, bool msb_first) {
    if (info.c_class != TrueColor) return false;
    for (const XPixmapFormatValues& format : formats) {
        if (format.depth != info.depth) continue;
        return layout_supported(PixelLayout{format.bits_per_pixel, static_cast<std::uint32_t>(info.red_mask),
                                            static_cast<std::uint32_t>(info.green_mask),
                                            static_cast<std::uint32_t>(info.blue_mask), msb_first});
    }
    return false;
}

}  // namespace

const XVisualInfo* pick_visual(std::span<const XVisualInfo> visuals, VisualID default_visual,
                               std::span<const XPixmapFormatValues> formats, bool msb_first) {
    for (const XVisualInfo& info : visuals) {
        if (info.visualid == default_visual && usable(info, formats, msb_first)) return &info;
    }
    for (const int depth : wanted_depths) {
        for (const XVisualInfo& info : visuals) {
            if (info.depth == depth && usable(info, formats, msb_first)) return &info;
        }
    }
    return nullptr;
}

ChosenVisual choose_visual(Display* display, int screen_number) {
    ChosenVisual chosen;
    XVisualInfo wanted{};
    wanted.screen = screen_number;
    int visual_count = 0;
    XVisualInfo* visuals = XGetVisualInfo(display, VisualScreenMask, &wanted, &visual_count);
    int format_count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &format_count);
    if (visuals != nullptr && formats != nullptr) {
        const XVisualInfo* info =
            pick_visual({visuals, static_cast<std::size_t>(visual_count)},
                        XVisualIDFromVisual(DefaultVisual(display, screen_number)),
                        {formats, static_cast<std::size_t>(format_count)}, ImageByteOrder(display) == MSBFirst);
        if (info != nullptr) chosen = {info->visual, info->depth};
    }
    if (formats != nullptr) XFree(formats);
    if (visuals != nullptr) XFree(visuals);
    return chosen;
}

}  // namespace orvane::screen
