// The icon's design, drawn from a few shapes so that it stays crisp at 32 pixels
// and the installed PNGs (scaled up from it) show the same picture.
#include "screen/program_icon.h"

#include <cmath>

namespace orvane {

namespace {

// The icon's palette, 0xAARRGGBB.
enum IconColour : std::uint32_t {
    transparent = 0x00000000,
    case_edge = 0xFF2B2F36,
    case_face = 0xFF8A93A0,
    case_light = 0xFFC3CAD4,
    slot = 0xFF3A404A,
    lamp = 0xFF3CFF5A,
    lamp_glow = 0xFF2A9E3E,
    arrow = 0xFFFFB020,
    arrow_edge = 0xFFB86E00,
};

// The drive: a box with a highlight along the top, a slot and the lamp.
std::uint32_t drive_pixel(int x, int y) {
    if (x < 3 || x > 28 || y < 16 || y > 28) return transparent;
    const bool corner = (x == 3 || x == 28) && (y == 16 || y == 28);
    if (corner) return transparent;
    if (x == 3 || x == 28 || y == 16 || y == 28) return case_edge;
    if (y == 17) return case_light;
    if (y >= 22 && y <= 23 && x >= 6 && x <= 17) return slot;
    if (y >= 21 && y <= 24 && x >= 22 && x <= 25) {
        const bool centre = y >= 22 && y <= 23 && x >= 23 && x <= 24;
        return centre ? lamp : lamp_glow;
    }
    return case_face;
}

double cross(double ax, double ay, double bx, double by, double px, double py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// The circular arrow above the drive: a ring running clockwise with a gap on its
// right, its head at the upper end of the gap.
std::uint32_t arrow_pixel(int x, int y) {
    constexpr double pi = 3.14159265358979323846;
    constexpr double cx = 15.5;
    constexpr double cy = 8.0;
    const double px = x + 0.5;
    const double py = y + 0.5;
    const double dx = px - cx;
    const double dy = py - cy;
    const double radius = std::sqrt(dx * dx + dy * dy);
    double angle = std::atan2(dy, dx) * 180.0 / pi;  // clockwise on screen, 0 at the right
    if (angle < 0) angle += 360.0;

    // Head: a triangle whose base crosses the ring at 320 degrees and whose tip
    // points along the ring, clockwise.
    const auto at = [&](double degrees, double r, double& ox, double& oy) {
        ox = cx + r * std::cos(degrees * pi / 180.0);
        oy = cy + r * std::sin(degrees * pi / 180.0);
    };
    double ax, ay, bx, by, tx, ty;
    at(318.0, 2.6, ax, ay);
    at(318.0, 9.4, bx, by);
    at(352.0, 6.0, tx, ty);
    const double c1 = cross(ax, ay, bx, by, px, py);
    const double c2 = cross(bx, by, tx, ty, px, py);
    const double c3 = cross(tx, ty, ax, ay, px, py);
    if ((c1 >= 0 && c2 >= 0 && c3 >= 0) || (c1 <= 0 && c2 <= 0 && c3 <= 0)) return arrow;

    if (angle > 318.0 || angle < 40.0) return transparent;
    if (radius >= 4.0 && radius <= 7.6) return radius > 6.9 ? arrow_edge : arrow;
    return transparent;
}

std::array<std::uint32_t, program_icon_side * program_icon_side> draw() {
    std::array<std::uint32_t, program_icon_side * program_icon_side> pixels{};
    for (int y = 0; y < program_icon_side; ++y)
        for (int x = 0; x < program_icon_side; ++x) {
            std::uint32_t p = drive_pixel(x, y);
            if (p == transparent) p = arrow_pixel(x, y);
            pixels[static_cast<std::size_t>(y * program_icon_side + x)] = p;
        }
    return pixels;
}

}  // namespace

const std::array<std::uint32_t, program_icon_side * program_icon_side>& program_icon() {
    static const std::array<std::uint32_t, program_icon_side* program_icon_side> pixels = draw();
    return pixels;
}

}  // namespace orvane
