// The pixel conversion of every back-end against one table of framebuffer pixels and
// the colours they must show. On Linux each case goes through the X11 back-ends'
// conversion into an X image of every layout a server may have; in the Windows
// build (under Wine) through the GDI back-end's bitmap. A back-end whose conversion
// is changed alone fails here.
#include <gtest/gtest.h>

#include "screen/pixel_conversion.h"
#include "screen/screen_record.h"

#include <array>
#include <bit>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>
#ifdef _WIN32
#include "screen/win32/bitmap_band.h"
#else
#include "screen/x11/window.h"
#endif

using namespace orvane::screen;

namespace {

struct PixelCase {
    const char* name;
    int depth;                          // requested depth of the screen
    std::array<std::uint8_t, 4> bytes;  // the pixel in the framebuffer (as many as the depth stores)
    std::uint32_t colour;               // 0xRRGGBB shown, before the layout cuts it
};

// name, depth, framebuffer bytes, colour shown
const PixelCase pixel_cases[] = {
    // Depth 8 is an index into the palette; 15, the default foreground, is white.
    {"d8_black", 8, {0}, 0x000000},
    {"d8_default_foreground", 8, {15}, 0xFFFFFF},
    {"d8_text_brown", 8, {6}, 0xAA5500},
    {"d8_text_light_blue", 8, {9}, 0x5555FF},
    {"d8_cube_red", 8, {196}, 0xFF0000},
    {"d8_cube_mixed", 8, {75}, 0x5FAFFF},  // 16 + 36 * 1 + 6 * 3 + 5
    {"d8_grey_first", 8, {232}, 0x080808},
    {"d8_grey_last", 8, {255}, 0xEEEEEE},
    // Depth 15 is 5-5-5 in a 16-bit word whose top bit is never shown.
    {"d15_white", 15, {0xFF, 0x7F}, 0xFFFFFF},
    {"d15_red_top_bit_unseen", 15, {0x00, 0xFC}, 0xFF0000},
    {"d15_green", 15, {0xE0, 0x03}, 0x00FF00},
    {"d15_halves", 15, {0x10, 0x42}, 0x848484},  // 10000 10000 10000
    // Depth 16 is 5-6-5.
    {"d16_white", 16, {0xFF, 0xFF}, 0xFFFFFF},
    {"d16_green_six_bits", 16, {0xE0, 0x07}, 0x00FF00},
    {"d16_blue", 16, {0x1F, 0x00}, 0x0000FF},
    {"d16_halves", 16, {0x10, 0x84}, 0x848284},  // 10000 100000 10000
    // Depths 24 and 32 are 0xRRGGBB words whose top byte is never shown.
    {"d24_colour_top_byte_unseen", 24, {0x56, 0x34, 0x12, 0xAB}, 0x123456},
    {"d32_colour_top_byte_unseen", 32, {0x56, 0x34, 0x12, 0xAB}, 0x123456},
    {"d32_white", 32, {0xFF, 0xFF, 0xFF, 0x00}, 0xFFFFFF},
};

// What a back-end made of a band: each pixel's value, row by row, and the layout
// that says where its channels are.
struct Presented {
    std::vector<std::uint32_t> pixels;
    PixelLayout layout;
};

struct Presentation {
    const char* name;
    PixelLayout layout;  // the window's layout: an X image's, or the bitmap's
};

#ifdef _WIN32

// GDI takes one layout, whatever the display: the 32-bit bitmap.
const Presentation presentations[] = {{"gdi_bitmap", {32, 0xFF0000, 0x00FF00, 0x0000FF, false}}};

Presented present(const ScreenRecord& screen, RowBand band, const Presentation& target) {
    std::vector<std::uint32_t> bitmap;
    const BitmapBand result = bitmap_band(screen, band, bitmap);
    const BITMAPINFOHEADER& header = result.info.bmiHeader;
    EXPECT_EQ(header.biSize, sizeof(BITMAPINFOHEADER));
    EXPECT_EQ(header.biWidth, screen.width);
    EXPECT_EQ(header.biHeight, -band.count()) << "top-down, the band's rows";
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(bitmap.size(), static_cast<std::size_t>(screen.width * band.count()));
    Presented presented{{}, target.layout};
    for (std::size_t i = 0; i < bitmap.size(); ++i) presented.pixels.push_back(result.pixels[i] & 0xFFFFFF);
    return presented;
}

#else

// name; bits per pixel, red/green/blue masks, MSB first
const Presentation presentations[] = {
    {"xrgb32", {32, 0xFF0000, 0x00FF00, 0x0000FF, false}},
    {"xbgr32", {32, 0x0000FF, 0x00FF00, 0xFF0000, false}},
    {"xrgb32_msb", {32, 0xFF0000, 0x00FF00, 0x0000FF, true}},
    {"rgb30", {32, 0x3FF00000, 0x000FFC00, 0x000003FF, false}},
    {"rgb24_packed", {24, 0xFF0000, 0x00FF00, 0x0000FF, false}},
    {"rgb565", {16, 0xF800, 0x07E0, 0x001F, false}},
    {"rgb565_msb", {16, 0xF800, 0x07E0, 0x001F, true}},
    {"rgb555", {16, 0x7C00, 0x03E0, 0x001F, false}},
    {"bgr233", {8, 0x07, 0x38, 0xC0, false}},  // Xvfb's 8-bit TrueColor visual
    {"rgb332", {8, 0xE0, 0x1C, 0x03, false}},
};

// The band converted into an X image of the layout, padded rows and rows outside
// the band included, so that a wrong stride or a stray write shows.
Presented present(const ScreenRecord& screen, RowBand band, const Presentation& target) {
    const int bytes = target.layout.bits_per_pixel / 8;
    const int bytes_per_line = screen.width * bytes + 5;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(bytes_per_line * screen.height), 0xEE);
    XImage image{};
    image.width = screen.width;
    image.height = screen.height;
    image.format = ZPixmap;
    image.data = reinterpret_cast<char*>(data.data());
    image.byte_order = target.layout.msb_first ? MSBFirst : LSBFirst;
    image.bits_per_pixel = target.layout.bits_per_pixel;
    image.bytes_per_line = bytes_per_line;
    image.red_mask = target.layout.red_mask;
    image.green_mask = target.layout.green_mask;
    image.blue_mask = target.layout.blue_mask;
    convert_band_into_image(screen, band, 1, image);

    Presented presented{{}, target.layout};
    for (int y = 0; y < screen.height; ++y) {
        const std::uint8_t* row = data.data() + y * bytes_per_line;
        const bool inside = y >= band.first && y <= band.last;
        for (int x = 0; x < bytes_per_line; ++x) {
            if (!inside || x >= screen.width * bytes) {
                EXPECT_EQ(row[x], 0xEE) << "row " << y << " byte " << x;
            }
        }
        if (!inside) continue;
        for (int x = 0; x < screen.width; ++x) {
            std::uint32_t pixel = 0;
            for (int b = 0; b < bytes; ++b) {
                const int shift = 8 * (target.layout.msb_first ? bytes - 1 - b : b);
                pixel |= std::uint32_t{row[x * bytes + b]} << shift;
            }
            presented.pixels.push_back(pixel);
        }
    }
    return presented;
}

#endif

// The channel's field in a pixel of the layout: its top bits; a field wider than 8
// bits holds the channel in its top 8 bits and is all ones for full intensity.
void expect_channel(std::uint32_t pixel, std::uint32_t mask, std::uint32_t channel, const char* which) {
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const std::uint32_t field = (pixel & mask) >> shift;
    if (bits <= 8) {
        EXPECT_EQ(field, channel >> (8 - bits)) << which;
    } else {
        EXPECT_EQ(field >> (bits - 8), channel) << which;
        if (channel == 0xFF) {
            EXPECT_EQ(field, mask >> shift) << which << " at full intensity";
        }
    }
}

// Test names in ctest carry the printed parameter: keep it short.
void PrintTo(const Presentation& p, std::ostream* os) { *os << p.name; }
void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

class PixelConformance : public testing::TestWithParam<std::tuple<Presentation, PixelCase>> {};

TEST_P(PixelConformance, ShowsTheColourCutToTheWindowsLayout) {
    const auto& [target, c] = GetParam();
    ASSERT_TRUE(layout_supported(target.layout));
    // Three pixels a row (an odd width), a band of rows 1 and 2 out of four.
    const auto screen = build_screen_record(3, 4, c.depth, 1);
    ASSERT_NE(screen, nullptr);
    const auto pitch = static_cast<std::size_t>(screen->pitch);
    const auto size = static_cast<std::size_t>(screen->bytes_per_pixel);
    std::vector<std::uint8_t>& page = screen->pages[0];
    for (std::size_t y = 1; y <= 2; ++y)
        for (std::size_t x = 0; x < 3; ++x)
            for (std::size_t b = 0; b < size; ++b) page[y * pitch + x * size + b] = c.bytes[b];

    const Presented presented = present(*screen, RowBand{1, 2}, target);
    ASSERT_EQ(presented.pixels.size(), 6u);
    for (const std::uint32_t pixel : presented.pixels) {
        expect_channel(pixel, presented.layout.red_mask, c.colour >> 16 & 0xFF, "red");
        expect_channel(pixel, presented.layout.green_mask, c.colour >> 8 & 0xFF, "green");
        expect_channel(pixel, presented.layout.blue_mask, c.colour & 0xFF, "blue");
    }
}

INSTANTIATE_TEST_SUITE_P(AllDepthsAndLayouts, PixelConformance,
                         testing::Combine(testing::ValuesIn(presentations), testing::ValuesIn(pixel_cases)),
                         [](const testing::TestParamInfo<std::tuple<Presentation, PixelCase>>& param_info) {
                             return std::string(std::get<0>(param_info.param).name) + "_" +
                                    std::get<1>(param_info.param).name;
                         });

TEST(PixelLayout, RefusesLayoutsItCanNotWrite) {
    EXPECT_FALSE(layout_supported({4, 0x8, 0x6, 0x1, false}));            // less than a byte a pixel
    EXPECT_FALSE(layout_supported({32, 0, 0xFF00, 0xFF, false}));         // a channel missing
    EXPECT_FALSE(layout_supported({32, 0xF0F000, 0xFF00, 0xFF, false}));  // not one run of bits
    EXPECT_FALSE(layout_supported({16, 0xFF0000, 0xFF00, 0xFF, false}));  // wider than the pixel
    EXPECT_FALSE(layout_supported({8, 0x1C0, 0x38, 0x07, false}));        // wider than the pixel
}

}  // namespace
