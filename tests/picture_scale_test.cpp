// A picture at a whole-number scale, the same for every back-end: its place in a
// window of any size, and the rows of the image at a scale.
#include <gtest/gtest.h>

#include "screen/picture_scale.h"
#include "screen/pixel_conversion.h"

#include <cstdint>
#include <vector>

using namespace orvane::screen;

namespace {

TEST(PicturePlace, WindowedFillsTheWindowAndEnlargedStandsLeftAndCentred) {
    struct Case {
        int window_width, window_height, scale;
        PicturePlace place;
    };
    const Case cases[] = {
        {320, 64, 1, {1, 0, 0}},        // the window as made
        {640, 128, 2, {2, 0, 0}},       // at scale 2
        {1024, 768, 1, {1, 0, 352}},    // a window manager's full screen
        {1023, 601, 1, {1, 0, 268}},    // odd sizes take the floor
        {320, 240, 2, {1, 0, 88}},      // a 320 by 240 display mode holds scale 1 only
        {3840, 2160, 2, {2, 0, 1016}},  // full screen on a HiDPI monitor keeps the scale
        {960, 150, 3, {2, 0, 11}},      // too low for 3
        {200, 40, 1, {1, 0, 0}},        // smaller than the picture: its top left shows
    };
    for (const Case& c : cases) {
        const PicturePlace place = place_picture(c.window_width, c.window_height, 320, 64, c.scale);
        EXPECT_EQ(place.scale, c.place.scale) << c.window_width << "x" << c.window_height;
        EXPECT_EQ(place.left, c.place.left) << c.window_width << "x" << c.window_height;
        EXPECT_EQ(place.top, c.place.top) << c.window_width << "x" << c.window_height;
    }
}

// Three pixels of each size, spread at scale 3 into a image whose rows are longer
// than the spread row: every pixel becomes a 3 by 3 block, the padding stays.
TEST(SpreadRow, MakesEachPixelABlockAtEveryPixelSize) {
    for (const int bytes : {2, 3, 4}) {
        constexpr int width = 3;
        constexpr int scale = 3;
        const int bytes_per_line = width * scale * bytes + 5;
        std::vector<std::uint8_t> image(static_cast<std::size_t>(bytes_per_line * scale), 0xEE);
        for (int i = 0; i < width * bytes; ++i) image[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
        spread_row(image.data(), bytes_per_line, width, bytes, scale);
        for (int row = 0; row < scale; ++row) {
            for (int x = 0; x < width * scale; ++x) {
                for (int b = 0; b < bytes; ++b) {
                    const auto at = static_cast<std::size_t>(row * bytes_per_line + x * bytes + b);
                    EXPECT_EQ(image[at], (x / scale) * bytes + b + 1) << bytes << " bytes, row " << row << " x " << x;
                }
            }
            for (int pad = width * scale * bytes; pad < bytes_per_line; ++pad)
                EXPECT_EQ(image[static_cast<std::size_t>(row * bytes_per_line + pad)], 0xEE);
        }
    }
}

TEST(SpreadRow, LeavesTheRowAsItIsAtScale1) {
    std::vector<std::uint8_t> row = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<std::uint8_t> before = row;
    spread_row(row.data(), 8, 2, 4, 1);
    EXPECT_EQ(row, before);
}

// A 2 by 2 framebuffer at scale 2 into a 32-bit image: each pixel a 2 by 2 block,
// and only the band's rows written.
TEST(ConvertBandAtScale, EachPixelABlockAndOnlyTheBandsRows) {
    auto screen = build_screen_record(2, 2, 32, 1);
    ASSERT_NE(screen, nullptr);
    const std::uint32_t colours[] = {0x112233, 0x445566, 0x778899, 0xAABBCC};
    for (int i = 0; i < 4; ++i) {
        std::uint8_t* at = screen->row_table[static_cast<std::size_t>(i / 2)] + (i % 2) * 4;
        for (int b = 0; b < 4; ++b) at[b] = static_cast<std::uint8_t>(colours[i] >> (8 * b));
    }
    const PixelLayout layout{32, 0xFF0000, 0x00FF00, 0x0000FF, false};
    std::vector<std::uint32_t> image(4 * 4, 0xDEAD);
    convert_band_at_scale(*screen, RowBand{1, 1}, layout, 2, reinterpret_cast<std::uint8_t*>(image.data()),
                          4 * sizeof(std::uint32_t));
    const std::vector<std::uint32_t> expected = {
        0xDEAD,   0xDEAD,   0xDEAD,   0xDEAD,    // rows 0 and 1: framebuffer row 0, not in the band
        0xDEAD,   0xDEAD,   0xDEAD,   0xDEAD,    //
        0x778899, 0x778899, 0xAABBCC, 0xAABBCC,  // rows 2 and 3: framebuffer row 1
        0x778899, 0x778899, 0xAABBCC, 0xAABBCC,  //
    };
    EXPECT_EQ(image, expected);
}

}  // namespace
