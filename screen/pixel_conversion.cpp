// Framebuffer rows to a window's image rows. The application's screen (32 bits,
// 0xRRGGBB) into the usual 0x00RRGGBB little-endian layout takes the copy path;
// everything else goes through one colour per pixel.
#include "screen/pixel_conversion.h"

#include <bit>
#include <cstring>

namespace orvane::screen {

namespace {

// index, colour: the 16 text colours of the classic PC palette.
constexpr std::uint32_t text_colours[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

constexpr std::uint32_t cube_levels[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};

std::uint32_t read_le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::uint32_t widen(std::uint32_t value, int bits) {
    // Repeating the top bits fills the low ones, so full intensity stays 0xFF.
    std::uint32_t v = value << (8 - bits);
    return (v | v >> bits) & 0xFF;
}

std::uint32_t colour_at(const std::uint8_t* source, int stored_depth, int requested_depth, int x) {
    if (stored_depth == 32) return read_le32(source + 4 * x) & 0xFFFFFF;
    if (stored_depth == 16) {
        const std::uint32_t p = std::uint32_t{source[2 * x]} | std::uint32_t{source[2 * x + 1]} << 8;
        if (requested_depth == 15)
            return widen((p >> 10) & 0x1F, 5) << 16 | widen((p >> 5) & 0x1F, 5) << 8 | widen(p & 0x1F, 5);
        return widen((p >> 11) & 0x1F, 5) << 16 | widen((p >> 5) & 0x3F, 6) << 8 | widen(p & 0x1F, 5);
    }
    return palette_colour(source[x]);
}

// One 8-bit channel placed into mask: its top bits, or for a mask wider than 8 bits
// the channel with its top bits repeated below it.
std::uint32_t place(std::uint32_t channel, std::uint32_t mask) {
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    std::uint32_t value = channel;
    if (bits < 8) {
        value = channel >> (8 - bits);
    } else {
        for (int filled = 8; filled < bits; filled += 8) value = value << 8 | channel;
        value >>= (((bits + 7) / 8) * 8 - bits);
    }
    return (value << shift) & mask;
}

bool contiguous(std::uint32_t mask) {
    if (mask == 0) return false;
    const std::uint32_t low = mask >> std::countr_zero(mask);
    return (low & (low + 1)) == 0;
}

}  // namespace

std::uint32_t palette_colour(std::uint8_t index) {
    if (index < 16) return text_colours[index];
    if (index < 232) {
        const int i = index - 16;
        return cube_levels[i / 36] << 16 | cube_levels[(i / 6) % 6] << 8 | cube_levels[i % 6];
    }
    const std::uint32_t grey = 8 + 10 * static_cast<std::uint32_t>(index - 232);
    return grey << 16 | grey << 8 | grey;
}

bool layout_supported(const PixelLayout& layout) {
    const int bpp = layout.bits_per_pixel;
    if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    if (!contiguous(layout.red_mask) || !contiguous(layout.green_mask) || !contiguous(layout.blue_mask)) return false;
    const std::uint64_t limit = std::uint64_t{1} << bpp;
    return layout.red_mask < limit && layout.green_mask < limit && layout.blue_mask < limit;
}

void convert_row(const std::uint8_t* source, int stored_depth, int requested_depth, int width,
                 const PixelLayout& layout, std::uint8_t* destination) {
    if (stored_depth == 32 && layout.bits_per_pixel == 32 && !layout.msb_first && layout.red_mask == 0xFF0000 &&
        layout.green_mask == 0xFF00 && layout.blue_mask == 0xFF) {
        // Same layout: the top byte goes along unseen.
        std::memcpy(destination, source, static_cast<std::size_t>(width) * 4);
        return;
    }
    const int bytes = layout.bits_per_pixel / 8;
    for (int x = 0; x < width; ++x) {
        const std::uint32_t colour = colour_at(source, stored_depth, requested_depth, x);
        const std::uint32_t pixel = place(colour >> 16 & 0xFF, layout.red_mask) |
                                    place(colour >> 8 & 0xFF, layout.green_mask) |
                                    place(colour & 0xFF, layout.blue_mask);
        std::uint8_t* out = destination + x * bytes;
        for (int b = 0; b < bytes; ++b) {
            const int byte_index = layout.msb_first ? bytes - 1 - b : b;
            out[b] = static_cast<std::uint8_t>(pixel >> (8 * byte_index));
        }
    }
}

void convert_band(const ScreenRecord& screen, RowBand band, const PixelLayout& layout, std::uint8_t* destination,
                  std::size_t destination_pitch) {
    const std::uint8_t* page = screen.pages[static_cast<std::size_t>(screen.visible_page)].data();
    const auto pitch = static_cast<std::size_t>(screen.pitch);
    for (int y = band.first; y <= band.last; ++y) {
        convert_row(page + static_cast<std::size_t>(y) * pitch, screen.stored_depth, screen.requested_depth,
                    screen.width, layout, destination + static_cast<std::size_t>(y - band.first) * destination_pitch);
    }
}

}  // namespace orvane::screen
