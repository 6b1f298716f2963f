// The picture at a whole-number scale: where it stands and how its rows grow.
#include "screen/picture_scale.h"

#include "screen/pixel_conversion.h"

#include <algorithm>
#include <cstring>

namespace orvane::screen {

PicturePlace place_picture(int window_width, int window_height, int width, int height, int scale) {
    PicturePlace place;
    place.scale = std::max(1, scale);
    while (place.scale > 1 && (width * place.scale > window_width || height * place.scale > window_height))
        --place.scale;
    const int spare = window_height - height * place.scale;
    place.top = spare > 0 ? spare / 2 : 0;
    return place;
}

void spread_row(std::uint8_t* row, int bytes_per_line, int width, int bytes_per_pixel, int scale) {
    if (scale <= 1 || bytes_per_pixel < 1 || bytes_per_pixel > 4) return;
    const auto bytes = static_cast<std::size_t>(bytes_per_pixel);
    const auto factor = static_cast<std::size_t>(scale);
    // From the right end back, so that no pixel is overwritten before it is read.
    for (int x = width - 1; x >= 0; --x) {
        std::uint8_t pixel[4];
        std::memcpy(pixel, row + static_cast<std::size_t>(x) * bytes, bytes);
        std::uint8_t* out = row + static_cast<std::size_t>(x) * factor * bytes;
        for (std::size_t k = 0; k < factor; ++k) std::memcpy(out + k * bytes, pixel, bytes);
    }
    const std::size_t wide = static_cast<std::size_t>(width) * factor * bytes;
    for (std::size_t k = 1; k < factor; ++k) std::memcpy(row + k * static_cast<std::size_t>(bytes_per_line), row, wide);
}

void convert_band_at_scale(const ScreenRecord& screen, RowBand band, const PixelLayout& layout, int scale,
                           std::uint8_t* pixels, std::size_t pitch) {
    // At scale s each framebuffer row starts s image rows below the one before; the
    // row is converted there and then spread into an s by s block per pixel.
    const std::size_t row_step = pitch * static_cast<std::size_t>(std::max(scale, 1));
    std::uint8_t* first = pixels + static_cast<std::size_t>(band.first) * row_step;
    convert_band(screen, band, layout, first, row_step);
    if (scale <= 1) return;
    for (int y = band.first; y <= band.last; ++y) {
        spread_row(first + static_cast<std::size_t>(y - band.first) * row_step, static_cast<int>(pitch), screen.width,
                   layout.bits_per_pixel / 8, scale);
    }
}

}  // namespace orvane::screen
