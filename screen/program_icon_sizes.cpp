// Box resampling of the program's icon: every output pixel covers an exact
// rectangle of the source, in units of 1 / (32 * side) of the icon, so the weights
// are whole numbers and whole multiples come out as exact copies.
#include "screen/program_icon_sizes.h"

#include "screen/program_icon.h"

#include <algorithm>

namespace orvane {

namespace {

// How much of source cell i (width side units) the output cell o (width
// program_icon_side units) covers.
long long overlap(int i, int o, int side) {
    const long long start =
        std::max<long long>(static_cast<long long>(i) * side, static_cast<long long>(o) * program_icon_side);
    const long long end =
        std::min<long long>(static_cast<long long>(i + 1) * side, static_cast<long long>(o + 1) * program_icon_side);
    return std::max<long long>(0, end - start);
}

}  // namespace

std::vector<std::uint32_t> program_icon_at(int side) {
    if (side < 1) return {};
    const auto& source = program_icon();
    std::vector<std::uint32_t> out(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
    const long long area = static_cast<long long>(program_icon_side) * program_icon_side;
    for (int oy = 0; oy < side; ++oy) {
        // The source rows and columns an output pixel touches.
        const int first_y = oy * program_icon_side / side;
        const int last_y = std::min(program_icon_side - 1, ((oy + 1) * program_icon_side - 1) / side);
        for (int ox = 0; ox < side; ++ox) {
            const int first_x = ox * program_icon_side / side;
            const int last_x = std::min(program_icon_side - 1, ((ox + 1) * program_icon_side - 1) / side);
            long long alpha = 0;
            long long red = 0;
            long long green = 0;
            long long blue = 0;
            for (int y = first_y; y <= last_y; ++y) {
                const long long wy = overlap(y, oy, side);
                for (int x = first_x; x <= last_x; ++x) {
                    const long long w = wy * overlap(x, ox, side);
                    const std::uint32_t p = source[static_cast<std::size_t>(y * program_icon_side + x)];
                    const long long a = w * (p >> 24);
                    alpha += a;
                    red += a * ((p >> 16) & 0xFF);
                    green += a * ((p >> 8) & 0xFF);
                    blue += a * (p & 0xFF);
                }
            }
            std::uint32_t pixel = 0;
            if (alpha > 0) {
                // Colours weighted by alpha, so a transparent neighbour darkens nothing.
                const auto mean = [&](long long sum) { return static_cast<std::uint32_t>((sum + alpha / 2) / alpha); };
                const auto a = static_cast<std::uint32_t>((alpha + area / 2) / area);
                pixel = a << 24 | mean(red) << 16 | mean(green) << 8 | mean(blue);
            }
            out[static_cast<std::size_t>(oy) * static_cast<std::size_t>(side) + static_cast<std::size_t>(ox)] = pixel;
        }
    }
    return out;
}

}  // namespace orvane
