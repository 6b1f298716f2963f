// Pictures read from the files that screenshot tools write: binary PPM (P6, as
// grim -t ppm writes it) and 8-bit RGB or RGBA PNG (as weston's screenshooter does).
// Any thread: it touches nothing shared.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane::test {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    // The part from x, y of width by height, row by row (clipped to the picture).
    std::vector<std::uint32_t> region(int x, int y, int w, int h) const;
    // Where the picture part first stands in this one (top to bottom, left to right),
    // or nullopt.
    struct Place {
        int x = 0;
        int y = 0;
    };
    std::optional<Place> find(const Picture& part) const;
};

std::optional<Picture> read_ppm(std::string_view bytes);
std::optional<Picture> read_png(std::string_view bytes);

}  // namespace orvane::test
