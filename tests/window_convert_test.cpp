// The pure parts of the X11 window: framebuffer rows converted to each pixel layout
// a server may have, and the Windows-1252 caption converted to UTF-8.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>
#include <ostream>

#include "screen/pixel_conversion.h"
#include "screen/windows_1252.h"

using namespace orvane::screen;

namespace {

struct LayoutCase {
    const char* name;
    PixelLayout layout;
    // The bytes that the colour 0x123456 (in a word whose top byte is 0xAB) becomes.
    std::vector<std::uint8_t> expected;
};

// Test names in ctest carry the printed parameter: keep it short.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class ConvertRow : public testing::TestWithParam<LayoutCase> {};

TEST_P(ConvertRow, WritesTheColourInTheServersLayout) {
    const LayoutCase& c = GetParam();
    ASSERT_TRUE(layout_supported(c.layout));
    // Two pixels, so that a wrong stride shows in the second.
    const std::uint8_t row[] = {0x56, 0x34, 0x12, 0xAB, 0x56, 0x34, 0x12, 0xAB};
    std::vector<std::uint8_t> out(c.expected.size() * 2 + 1, 0xEE);
    convert_row(row, 32, 24, 2, c.layout, out.data());
    for (std::size_t pixel = 0; pixel < 2; ++pixel)
        for (std::size_t b = 0; b < c.expected.size(); ++b)
            EXPECT_EQ(out[pixel * c.expected.size() + b], c.expected[b]) << "pixel " << pixel << " byte " << b;
    EXPECT_EQ(out.back(), 0xEE) << "wrote past the row";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ConvertRow,
    testing::Values(
        // name, bits per pixel, red/green/blue masks, MSB first; bytes of one pixel
        LayoutCase{"same", {32, 0xFF0000, 0xFF00, 0xFF, false}, {0x56, 0x34, 0x12, 0xAB}},
        LayoutCase{"swapped", {32, 0xFF, 0xFF00, 0xFF0000, false}, {0x12, 0x34, 0x56, 0x00}},
        LayoutCase{"big_endian", {32, 0xFF0000, 0xFF00, 0xFF, true}, {0x00, 0x12, 0x34, 0x56}},
        LayoutCase{"packed24", {24, 0xFF0000, 0xFF00, 0xFF, false}, {0x56, 0x34, 0x12}},
        // 0x12 >> 3 = 2, 0x34 >> 2 = 13, 0x56 >> 3 = 10: 00010 001101 01010
        LayoutCase{"rgb565", {16, 0xF800, 0x07E0, 0x001F, false}, {0xAA, 0x11}},
        // 2, 0x34 >> 3 = 6, 10: 0 00010 00110 01010
        LayoutCase{"rgb555", {16, 0x7C00, 0x03E0, 0x001F, false}, {0xCA, 0x08}}),
    [](const testing::TestParamInfo<LayoutCase>& param_info) { return std::string(param_info.param.name); });

TEST(ConvertRow, RefusesLayoutsItCanNotWrite) {
    EXPECT_FALSE(layout_supported({8, 0xE0, 0x1C, 0x03, false}));
    EXPECT_FALSE(layout_supported({32, 0, 0xFF00, 0xFF, false}));
    EXPECT_FALSE(layout_supported({32, 0xF0F000, 0xFF00, 0xFF, false}));  // not one run of bits
    EXPECT_FALSE(layout_supported({16, 0xFF0000, 0xFF00, 0xFF, false}));  // wider than the pixel
}

TEST(ConvertRow, WidensSixteenBitAndPalettePixelsToFullIntensity) {
    const PixelLayout rgb{32, 0xFF0000, 0xFF00, 0xFF, false};
    std::uint8_t out[8];
    // Depth 16: white and pure red; depth 15: white.
    const std::uint8_t sixteen[] = {0xFF, 0xFF, 0x00, 0xF8};
    convert_row(sixteen, 16, 16, 2, rgb, out);
    EXPECT_EQ((std::vector<std::uint8_t>(out, out + 8)),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0, 0x00, 0x00, 0xFF, 0}));
    const std::uint8_t fifteen[] = {0xFF, 0x7F};
    convert_row(fifteen, 16, 15, 1, rgb, out);
    EXPECT_EQ((std::vector<std::uint8_t>(out, out + 3)), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF}));
    // Depth 8: index 15 is the text layer's default foreground, white; 0 is black.
    const std::uint8_t eight[] = {15, 0};
    convert_row(eight, 8, 8, 2, rgb, out);
    EXPECT_EQ((std::vector<std::uint8_t>(out, out + 7)),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
    EXPECT_EQ(palette_colour(196), 0xFF0000U);
    EXPECT_EQ(palette_colour(255), 0xEEEEEEU);
}

TEST(CaptionText, ConvertsWindows1252ToUtf8) {
    EXPECT_EQ(windows_1252_to_utf8("Orvane \x97 By Tavrel \x97 2015."),
              "Orvane \xE2\x80\x94 By Tavrel \xE2\x80\x94 2015.");
    // Every byte 0x80 to 0x9F: the defined ones from the code page, the five
    // undefined ones as their C1 control points.
    const char* const expected[32] = {
        "\u20AC", "\xC2\x81", "\u201A", "\u0192", "\u201E", "\u2026", "\u2020", "\u2021",
        "\u02C6", "\u2030", "\u0160", "\u2039", "\u0152", "\xC2\x8D", "\u017D", "\xC2\x8F",
        "\xC2\x90", "\u2018", "\u2019", "\u201C", "\u201D", "\u2022", "\u2013", "\u2014",
        "\u02DC", "\u2122", "\u0161", "\u203A", "\u0153", "\xC2\x9D", "\u017E", "\u0178",
    };
    for (int byte = 0x80; byte <= 0x9F; ++byte)
        EXPECT_EQ(windows_1252_to_utf8(std::string(1, static_cast<char>(byte))), expected[byte - 0x80]) << byte;
    EXPECT_EQ(windows_1252_to_utf8("\xA0\xE9\xFF"), "\xC2\xA0\xC3\xA9\xC3\xBF");
}

}  // namespace
