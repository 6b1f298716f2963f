// The .ico layout: the directory (6 bytes), one entry (16 bytes), then the image as
// a BITMAPINFOHEADER, the colour rows bottom-up in blue, green, red, alpha order and
// the one-bit AND mask, also bottom-up, each of its rows padded to 32 bits.
#include "packaging/windows/ico_file.h"

#include <cstddef>

namespace {

void put16(std::string& out, unsigned value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8 & 0xFF));
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

}  // namespace

std::string encode_ico(const std::vector<std::uint32_t>& pixels, int side) {
    if (side < 1 || side > 256 || pixels.size() != static_cast<std::size_t>(side) * static_cast<std::size_t>(side)) {
        return {};
    }
    const auto n = static_cast<std::uint32_t>(side);
    const std::uint32_t mask_row = (n + 31) / 32 * 4;
    const std::uint32_t image_bytes = 40 + n * n * 4 + mask_row * n;

    std::string out;
    put16(out, 0);                                             // reserved
    put16(out, 1);                                             // type: icon
    put16(out, 1);                                             // one image
    out.push_back(static_cast<char>(side == 256 ? 0 : side));  // width; 0 stands for 256
    out.push_back(static_cast<char>(side == 256 ? 0 : side));  // height
    out.push_back(0);                                          // no palette
    out.push_back(0);                                          // reserved
    put16(out, 1);                                             // planes
    put16(out, 32);                                            // bits per pixel
    put32(out, image_bytes);
    put32(out, 22);  // offset of the image

    put32(out, 40);
    put32(out, n);
    put32(out, 2 * n);  // colour rows and mask rows together
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);  // BI_RGB
    put32(out, n * n * 4 + mask_row * n);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);

    for (std::uint32_t row = n; row-- > 0;) {
        for (std::uint32_t x = 0; x < n; ++x) put32(out, pixels[row * n + x]);
    }
    for (std::uint32_t row = n; row-- > 0;) {
        std::string bits(mask_row, '\0');
        for (std::uint32_t x = 0; x < n; ++x) {
            if ((pixels[row * n + x] >> 24) == 0) bits[x / 8] = static_cast<char>(bits[x / 8] | (0x80 >> (x % 8)));
        }
        out += bits;
    }
    return out;
}
